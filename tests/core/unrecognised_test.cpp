// Every encoding that no group names is reported once per execution and changes
// nothing: no register, no PC or nPC, no memory.
#include <vector>

#include "asm.h"
#include "cpu_table.h"

namespace {

using namespace asm_;

class Unrecognised : public CpuTest {};

std::vector<uint> UnnamedWords() {
    std::vector<uint> words;
    for (uint f : {1,  5,  10, 11, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31, 40,
                   41, 44, 45, 46, 47, 53, 55, 56, 57, 58, 59, 60, 61, 62, 63}) {
        words.push_back(R(4, 5, 6, 1, f));
    }
    for (uint r : {4, 5, 6, 7, 13, 15, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}) {
        words.push_back(regimm(r, 4, 1));
    }
    for (uint op : {16, 18, 19, 24, 25, 26, 27, 28, 29, 30, 31, 44, 45, 47, 48,
                    50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63}) {
        words.push_back(I(op, 4, 5, 4));
    }
    // The coprocessor: other functions of the single format, other formats (double
    // 17, word 20, long 21), moves with a function, branch selectors 4 to 31.
    for (uint f = 0; f < 64; ++f) {
        const bool named = f <= 7 || f == 0x0E || f == 0x20 || f == 0x31 || f == 0x32 ||
                           f == 0x33 || f == 0x3C || f == 0x3E;
        if (!named) words.push_back(fop(f, 1, 2, 3));
    }
    // Every fmt but the moves (0, 2, 4, 6), the branches (8-15) and single (16).
    for (uint fmt : {1, 3, 5, 7}) words.push_back(COP1(fmt, 1, 2, 3, 0));
    for (uint fmt = 17; fmt < 32; ++fmt) words.push_back(COP1(fmt, 1, 2, 3, 0));
    words.push_back(0x46200000);
    words.push_back(0x46800020);
    words.push_back(mfc1(2, 3) | 1);
    words.push_back(mtc1(2, 3) | 0x3F);
    for (uint sel = 4; sel < 32; ++sel) words.push_back(bc1(sel, 2));
    words.push_back(round_w_s(2, 3));
    words.push_back(trunc_w_s(2, 3));
    words.push_back(swc1(2, 0, 4));
    return words;
}

TEST_F(Unrecognised, ReportedEachTimeAndChangeNothing) {
    for (uint word : UnnamedWords()) {
        uWrite32(kProgramBase, 0x5A5A5A5A);
        const Slots before = {{4, kProgramBase}, {5, 0xAABBCCDD}, {6, 9},  {31, 7},
                              {Fr(2), Fb(2)},    {Fr(3), Fb(3)},  {kCC, 1}};
        RunRow({"unrecognised",
                {word},
                before,
                {{kPC, kCode}, {kNPC, kCode + 4}},
                2,
                {},
                UnknownText(word) + UnknownText(word)});
        EXPECT_EQ(uRead32(kProgramBase), 0x5A5A5A5Au) << std::hex << word;
    }
}

}  // namespace
