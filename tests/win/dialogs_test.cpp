#include "gui/win/dialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// GetOpenFileNameA reads the list as pairs of zero-ended texts up to an empty one.
TEST(OpenDialog, FilterListHoldsTheFivePairsInOrderAndEndsTwice) {
    using namespace std::string_literals;
    EXPECT_EQ(OpenFilterList(),
              "PBP files (*.pbp)\0*.PBP\0"
              "Playstation relocable executable (*.prx)\0*.PRX\0"
              "BIN images (*.bin)\0*.BIN\0"
              "ISO Images (*.iso)\0*.ISO\0"
              "All files (*.*)\0*.*\0\0"s);
}

}  // namespace
