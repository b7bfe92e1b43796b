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
    for (uint f : {1, 5, 14, 20, 21, 30, 31, 40, 41, 53, 55, 56, 57, 58, 59, 60, 61, 62, 63}) {
        words.push_back(R(4, 5, 6, 1, f));
    }
    for (uint r : {4, 5, 6, 7, 13, 15, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}) {
        words.push_back(regimm(r, 4, 1));
    }
    for (uint op : {16, 18, 19, 24, 25, 26, 27, 28, 29, 30, 44, 45, 48,
                    50, 51, 52, 53, 54, 55, 56, 58, 59, 60, 61, 62, 63}) {
        words.push_back(I(op, 4, 5, 4));
    }
    // SPECIAL2 and SPECIAL3 functions other than the console's and the bit fields,
    // and byte shuffles other than WSBH, WSBW, SEB, BITREV and SEH.
    for (uint f : {1, 0x20, 0x25, 0x3F}) words.push_back(0x70000000u | 4u << 21 | 5u << 16 | f);
    for (uint f : {1, 3, 0x3B}) words.push_back(0x7C000000u | 4u << 21 | 5u << 16 | f);
    for (uint sa : {0, 1, 4, 17, 31}) words.push_back(0x7C000020u | 5u << 16 | 6u << 11 | sa << 6);
    // The coprocessor: other functions of the single format, other formats (double
    // 17, long 21) and other functions of the word format, moves with a function,
    // branch selectors 4 to 31.
    for (uint f = 0; f < 64; ++f) {
        const bool named =
            f <= 7 || (f >= 0x0C && f <= 0x0F) || f == 0x20 || f == 0x24 || f >= 0x30;
        if (!named) words.push_back(fop(f, 1, 2, 3));
    }
    // Every fmt but the moves (0, 2, 4, 6), the branches (8-15) and single (16).
    for (uint fmt : {1, 3, 5, 7}) words.push_back(COP1(fmt, 1, 2, 3, 0));
    for (uint fmt = 17; fmt < 32; ++fmt) words.push_back(COP1(fmt, 1, 2, 3, 0));
    words.push_back(0x46200000);
    words.push_back(0x46800021);
    words.push_back(mfc1(2, 3) | 1);
    words.push_back(mtc1(2, 3) | 0x3F);
    for (uint sel = 4; sel < 32; ++sel) words.push_back(bc1(sel, 2));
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
