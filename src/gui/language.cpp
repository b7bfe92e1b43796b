/*
 * Builds the row labels at compile time and hands out pointers into two constant tables, so a
 * returned pointer stays valid for the whole run. Both lookups check the index before they touch a
 * table, and rows from 32 on are shifted down by 32 into the second one.
 */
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
        // Overwrites blanks from column 4 on, so a shorter name stays padded; a name of more than
        // four characters would run into the colon at column 8.
        for (int c = 0; kGprNames[i][c]; ++c) l[4 + c] = kGprNames[i][c];
    }
    return labels;
}

constexpr std::array<Label, 32> kLabels = MakeLabels();

// The further rows have no number: four blanks, the name in a field of four, a colon.
constexpr std::array<Label, kProgramRegisterRows - 32> MakeFurtherLabels() {
    std::array<Label, kProgramRegisterRows - 32> labels{};
    constexpr const char* kNames[3] = {"hi", "lo", "pc"};
    for (int i = 0; i < kProgramRegisterRows - 32; ++i) {
        Label& l = labels[i];
        l = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ':', '\0'};
        if (i < 3) {
            for (int c = 0; kNames[i][c]; ++c) l[4 + c] = kNames[i][c];
        } else {
            // Index 45 of GetProgramRegString is entry 13 here, which gives f = 10 and the label
            // "f10".
            const int f = i - 3;
            l[4] = 'f';
            if (f >= 10) {
                l[5] = char('0' + f / 10);
                l[6] = char('0' + f % 10);
            } else {
                l[5] = char('0' + f);
            }
        }
    }
    return labels;
}

constexpr std::array<Label, kProgramRegisterRows - 32> kFurtherLabels = MakeFurtherLabels();

}  // namespace

const char* GetRegString(int i) { return i >= 0 && i < 32 ? kLabels[i].data() : nullptr; }

const char* GetProgramRegString(int i) {
    if (i >= 0 && i < 32) return kLabels[i].data();
    if (i >= 32 && i < kProgramRegisterRows) return kFurtherLabels[i - 32].data();
    return nullptr;
}
