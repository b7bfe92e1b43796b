#include "gui/language.h"

#include <array>

#include "core/cpu/names.h"

namespace {

using Label = std::array<char, 10>;

// Number, colon, blank, the conventional name in a field of four, colon.
constexpr std::array<Label, 32> MakeLabels() {
    std::array<Label, 32> labels{};
    for (int i = 0; i < 32; ++i) {
        Label& l = labels[i];
        l = {char('0' + i / 10), char('0' + i % 10), ':', ' ', ' ', ' ', ' ', ' ', ':', '\0'};
        for (int c = 0; kGprNames[i][c]; ++c) l[4 + c] = kGprNames[i][c];
    }
    return labels;
}

constexpr std::array<Label, 32> kLabels = MakeLabels();

}  // namespace

const char* GetRegString(int i) { return i >= 0 && i < 32 ? kLabels[i].data() : nullptr; }
