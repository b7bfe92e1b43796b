// The open-file dialog's filters: Windows patterns, matched regardless of case.
#include <gtest/gtest.h>

#include "gui/gtk/dialogs.h"

TEST(OpenDialogFilter, MatchesLikeTheWindowsDialog) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.PBP", "EBOOT.PBP", true},
        {"*.PBP", "asm-example.pbp", true},  // case does not matter
        {"*.PBP", "Game.PbP", true},
        {"*.PBP", ".pbp", true},
        {"*.PBP", "eboot.pbp.bak", false},
        {"*.PBP", "ebootpbp", false},
        {"*.PBP", "eboot.pb", false},
        {"*.PRX", "module.prx", true},
        {"*.BIN", "image.bin2", false},
        {"*.ISO", "a.b.iso", true},
        {"*.*", "README", true},  // every name, also one without a dot
        {"*.*", "x.y", true},
        {"?.ISO", "a.iso", true},
        {"?.ISO", "ab.iso", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesFilter(c.pattern, c.name), c.matches) << c.pattern << " on " << c.name;
}
