// The loader of PSP programs: recognising them, placing executables and modules,
// relocations, binding imports, and refusing hostile files with a line.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "asm.h"
#include "cpu_fixture.h"
#include "hle/module.h"
#include "hle/services.h"
#include "psp_image.h"

namespace {

using namespace asm_;

// A fixture that can't be opened gives an empty vector instead of an error, because the closed
// stream is already at its end. Callers test for empty and leave out the checks that need it.
std::vector<ubyte> ReadFixture(const std::string& Name) {
    std::ifstream in(std::string(VARNEK_FIXTURES_DIR) + "/pbp/" + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Bindings are looked up through a free function, outside any one test, so they are cleared after
// the base set-up and no test can see the imports another one bound.
class Loader : public CpuTest {
   protected:
    void SetUp() override {
        CpuTest::SetUp();
        ClearBoundImports();
    }
};

TEST_F(Loader, TellsProgramsApartByContent) {
    PspImageSpec exec;
    PspImageSpec module;
    module.module = true;
    std::vector<ubyte> encrypted = {'~', 'P', 'S', 'P', 0, 0, 0, 0};
    std::vector<ubyte> bare = BuildPspImage(exec);
    bare[0x100 + 0] ^= 0;  // the same, then its module information section renamed
    // Overwriting the second character turns the name into ".Xodata.sceModuleInfo". The length
    // stays the same, so no offset in the file moves and the name is the only difference from the
    // executable row. The assertion must come first, as the iterator is written through.
    const std::string sectionName = ".rodata.sceModuleInfo";
    auto it = std::search(bare.begin(), bare.end(), sectionName.begin(), sectionName.end());
    ASSERT_NE(it, bare.end());
    *(it + 1) = 'X';
    const struct {
        const char* what;
        std::vector<ubyte> file;
        PspFileKind kind;
    } rows[] = {
        {"executable", BuildPspImage(exec), PspFileKind::Executable},
        {"module", BuildPspImage(module), PspFileKind::Module},
        {"encrypted", encrypted, PspFileKind::Encrypted},
        {"ELF without module information", bare, PspFileKind::NotPsp},
        {"text", {'h', 'e', 'l', 'l', 'o'}, PspFileKind::NotPsp},
        {"empty", {}, PspFileKind::NotPsp},
    };
    for (const auto& r : rows) EXPECT_EQ(RecognisePspFile(r.file), r.kind) << r.what;
    const auto pbp = ReadFixture("asm-example.pbp");
    // Without the fixture these checks are passed over, and the rows above still count. With it,
    // the container and the executable taken out of it must be recognised as different kinds.
    if (!pbp.empty()) {
        EXPECT_EQ(RecognisePspFile(pbp), PspFileKind::Pbp);
        std::string e;
        EXPECT_EQ(RecognisePspFile(PspExecutableOf(pbp, e)), PspFileKind::Module);
    }
}

TEST_F(Loader, BindsEveryImportStub) {
    PspImageSpec s;
    s.imports = {{"StdioForUser", {"sceKernelStdout", "sceKernelStderr"}}, {"sceNetInet", {"sceNetInetSend"}}};
    // Stub gives the address of an import's stub by name, so the program really calls through it.
    // The nop fills the delay slot of jal.
    s.code = [](const auto& Stub) { return std::vector<uint>{jal(Stub("sceKernelStdout")), nop(), break_()}; };
    PspProgram p;
    std::string error;
    // An executable carries its own address: the base passed here is 0, yet the entry is expected
    // at 0x08804000.
    ASSERT_TRUE(PlacePspProgram(BuildPspImage(s), 0, p, error)) << error;
    EXPECT_EQ(p.kind, PspFileKind::Executable);
    EXPECT_EQ(p.name, "test");
    EXPECT_EQ(p.entry, 0x08804000u);
    ASSERT_EQ(p.imports.size(), 3u);
    // A bound stub is two instructions, jr ra with the syscall in its delay slot, so the syscall
    // runs before control returns to the caller. The code in the syscall must lead back to the
    // same library.
    for (const PspImport& i : p.imports) {
        EXPECT_EQ(uRead32(i.stub), 0x03E00008u) << "jr ra";
        EXPECT_EQ(uRead32(i.stub + 4), syscall_(i.code));
        const BoundImport* b = BoundImportOf(i.code);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->library, i.library);
    }
    EXPECT_NE(BoundImportOf(p.imports[0].code)->service, nullptr);
    EXPECT_EQ(BoundImportOf(p.imports[2].code)->service, nullptr) << "bound, though the table lacks it";
    EXPECT_EQ(uRead32(p.entry), jal(p.imports[0].stub));
}

// HI16 waits for its LO16 (two LO16s share one HI16), R_MIPS_26 and R_MIPS_32 add the
// placed address of the segment the relocation names.
TEST_F(Loader, RelocatesAModule) {
    PspImageSpec s;
    s.module = true;
    s.code = [](const auto&) {
        // Before placing, lui gives 0x10000, so addiu forms 0x8010 and lw reaches 0x17FF0. The jal
        // target 0x40 and the data word 0x100 are offsets from the segment's start.
        return std::vector<uint>{lui(8, 0x0001), addiu(9, 8, -0x7FF0), lw(10, 0x7FF0, 8), jal(0x40), 0x00000100, break_()};
    };
    // Pairs of offset and type: 5 is HI16, 6 is LO16, 4 is R_MIPS_26 and 2 is R_MIPS_32. The HI16
    // comes before the two LO16s that complete it.
    s.relocations = {{0, 5}, {4, 6}, {8, 6}, {12, 4}, {16, 2}};
    PspProgram p;
    std::string error;
    const uint base = 0x08810000;
    ASSERT_TRUE(PlacePspProgram(BuildPspImage(s), base, p, error)) << error;
    EXPECT_EQ(p.entry, base);
    // Each LO16 with the one HI16 forms the address it formed before, moved by base.
    const uint hi = uRead32(base) & 0xFFFF;
    // The low half is signed, so the high half has to make up for a negative one. With base
    // 0x08810000 the first address is 0x08818010, which needs 0x0882 above 0x8010, since
    // 0x08820000 - 0x7FF0 gives it. The second, 0x08827FF0, needs 0x0882 as well, so one HI16 can
    // serve both.
    const auto formed = [hi](uint Lo) { return (hi << 16) + static_cast<uint>(static_cast<int16_t>(Lo & 0xFFFF)); };
    EXPECT_EQ(formed(uRead32(base + 4)), base + 0x10000 - 0x7FF0);
    EXPECT_EQ(formed(uRead32(base + 8)), base + 0x10000 + 0x7FF0);
    EXPECT_EQ(uRead32(base + 4) >> 16, addiu(9, 8, 0) >> 16) << "the instruction stays";
    EXPECT_EQ(uRead32(base + 12), jal(base + 0x40));
    EXPECT_EQ(uRead32(base + 16), base + 0x100);
}

// Each a clear line, nothing placed beyond the program, no crash.
TEST_F(Loader, RefusesHostilePrograms) {
    // Builds a valid executable and lets F spoil it. F gets the file's bytes and the offsets in
    // them of the module information and the import table, so each row breaks one field and leaves
    // the rest sound.
    const auto damaged = [](auto F) {
        PspImageSpec s;
        s.imports = {{"StdioForUser", {"sceKernelStdout"}}};
        s.damage = F;
        return BuildPspImage(s);
    };
    // Each pair is an offset and an info word with the type in its low byte. For example 2 | 5 <<
    // 8 is 0x502: type 2, naming segment 5.
    const auto module = [](std::vector<std::pair<uint, uint>> R, uint Type = 0x700000A0) {
        PspImageSpec s;
        s.module = true;
        s.relocations = std::move(R);
        s.relocationType = Type;
        return BuildPspImage(s);
    };
    PspImageSpec outsideEntry;
    outsideEntry.entryOffset = 0x100000;
    PspImageSpec huge;
    // The segment starts 0x100 bytes below 0x0A000000, so its 0x10000 bytes of bss carry it past
    // the end of user memory.
    huge.base = 0x09FFFF00;
    huge.bssBytes = 0x10000;
    const struct {
        const char* what;
        std::vector<ubyte> file;
        const char* says;
    } rows[] = {
        {"relocation outside its segment", module({{0x100000, 2}}), "outside the module's segments"},
        {"relocation naming a missing segment", module({{0, 2 | 5 << 8}}), "segment 5"},
        {"packed relocations", module({{0, 2}}, 0x700000A1), "0x700000A1"},
        {"HI16 alone", module({{0, 5}}), "no LO16"},
        {"unknown relocation", module({{0, 40}}), "type 40"},
        {"import table outside memory", damaged([](auto& F, uint Info, uint) { psp_image_detail::Put32(F, Info + 44, 0x0BAD0000); }), "import table"},
        {"NID table longer than the file", damaged([](auto& F, uint, uint Imports) { psp_image_detail::Put16(F, Imports + 10, 0xFFFF); }), "NID or stub table"},
        {"library name outside", damaged([](auto& F, uint, uint Imports) { psp_image_detail::Put32(F, Imports, 0x12345678); }), "library name"},
        {"entry outside the code", BuildPspImage(outsideEntry), "entry"},
        {"segment past user memory", BuildPspImage(huge), "outside user memory"},
        {"segment outside the file", damaged([](auto& F, uint, uint) { psp_image_detail::Put32(F, 68, 0x7FFFFFFF); }), "outside the file"},
        {"program headers outside the file", damaged([](auto& F, uint, uint) { psp_image_detail::Put32(F, 28, 0xFFFFFF00); }), "program headers"},
        {"module information outside", damaged([](auto& F, uint, uint) {
             // An ELF32 section header is 40 bytes with its address at byte 12. This reaches the
             // address of the third header from the end, 108 bytes before the end of the file.
             psp_image_detail::Put32(F, F.size() - 3 * 40 + 12, 0x0A100000);
         }), "module information"},
        {"encrypted", {'~', 'P', 'S', 'P', 1, 2, 3, 4}, "encrypted"},
    };
    for (const auto& r : rows) {
        // Fresh for each row, so a message left by an earlier refusal can't satisfy the search
        // below.
        PspProgram p;
        std::string error;
        EXPECT_FALSE(PlacePspProgram(r.file, 0x08810000, p, error)) << r.what;
        EXPECT_NE(error.find(r.says), std::string::npos) << r.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << r.what;
    }
}

TEST_F(Loader, PlacesTheFixtureModule) {
    const auto pbp = ReadFixture("asm-example.pbp");
    if (pbp.empty()) GTEST_SKIP() << "no fixtures";
    PspProgram p;
    std::string error;
    // The whole container is passed, and the kind reported is that of the module inside it. Its
    // entry lies 0xB0 past the base, at 0x088040B0.
    ASSERT_TRUE(PlacePspProgram(pbp, 0x08804000, p, error)) << error;
    EXPECT_EQ(p.kind, PspFileKind::Module);
    EXPECT_EQ(p.entry, 0x08804000u + 0xB0);
    EXPECT_GT(p.imports.size(), 10u);
    for (const PspImport& i : p.imports) EXPECT_EQ(uRead32(i.stub + 4), syscall_(i.code)) << i.library;
}

}  // namespace
