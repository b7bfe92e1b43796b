// The service table: NIDs from names, the marshalling of arguments and results, and
// the SYSCALL hook in both engines.
#include "hle/services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "asm.h"
#include "core/jit/jit.h"
#include "cpu_fixture.h"
#include "hle/sha1.h"

namespace {

bool IsWord(const std::string& S) {
    if (S.empty()) return false;
    for (char c : S)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

bool IsNid(const std::string& S) {
    if (S.size() != 10 || S.compare(0, 2, "0x") != 0) return false;
    for (std::size_t i = 2; i < 10; ++i)
        if (!std::isdigit(static_cast<unsigned char>(S[i])) && (S[i] < 'A' || S[i] > 'F'))
            return false;
    return true;
}

// The cells of a table row "| a | b | c |".
std::vector<std::string> Cells(const std::string& Line) {
    std::vector<std::string> cells;
    std::istringstream in(Line);
    for (std::string cell; std::getline(in, cell, '|');) {
        const auto from = cell.find_first_not_of(' '), to = cell.find_last_not_of(' ');
        cells.push_back(from == std::string::npos ? "" : cell.substr(from, to - from + 1));
    }
    return cells;
}

TEST(Sha1, KnownDigests) {
    const struct {
        const char* text;
        const char* hex;
    } rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const auto& r : rows) {
        std::string hex;
        for (auto b : Sha1(r.text)) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(hex, r.hex) << r.text;
    }
}

// Every function of the list of the services the fixtures import: its NID follows
// from its name, and where the table has it, it is under the same library.
TEST(ServiceTable, NidsMatchTheListOfImports) {
    std::ifstream in(std::string(VARNEK_FIXTURES_DIR) + "/../psp-services.md");
    if (!in) GTEST_SKIP() << "no list of the services";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        const auto c = Cells(line);
        if (c.size() < 4 || !IsWord(c[1]) || !IsNid(c[2]) || !IsWord(c[3])) continue;
        ++rows;
        const uint nid = static_cast<uint>(std::stoul(c[2], nullptr, 16));
        EXPECT_EQ(NidOf(c[3]), nid) << c[3];
        for (const ServiceInfo& s : AllServices())
            if (s.entry->name == c[3]) {
                EXPECT_EQ(s.library, c[1]) << c[3];
            }
    }
    EXPECT_EQ(rows, 69);
}

TEST(ServiceTable, ListingIsSortedAndUnique) {
    const auto& all = AllServices();
    ASSERT_FALSE(all.empty());
    for (std::size_t i = 1; i < all.size(); ++i) {
        const auto key = [](const ServiceInfo& s) {
            return std::make_pair(std::string(s.library), std::string(s.entry->name));
        };
        EXPECT_LT(key(all[i - 1]), key(all[i]));
    }
    std::istringstream lines(ServiceListing());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::istringstream words(line);
        std::string library, nid, name, extra;
        words >> library >> nid >> name;
        EXPECT_TRUE(IsWord(library) && IsNid(nid) && IsWord(name) && !(words >> extra)) << line;
        EXPECT_EQ(line, library + " " + nid + " " + name);
    }
    EXPECT_EQ(count, all.size());
}

// Handlers of every shape, recording what they were given.
uint64_t Seen[4];
uint64_t Wide(uint32_t a, uint64_t b, int32_t c) {
    Seen[0] = a;
    Seen[1] = b;
    Seen[2] = static_cast<uint32_t>(c);
    return 0x1122334455667788ull;
}
int32_t Nine(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
             GuestAddress i) {
    Seen[3] = i.value;
    return -5;
}
void Nothing() {}

class Marshalling : public CpuTest {};

TEST_F(Marshalling, RegistersPairsStackAndResults) {
    // A 64-bit argument after one word takes the even pair a2:a3; the next word is t0.
    regs[4] = 7;
    regs[5] = 0xDEAD;
    regs[6] = 0x89ABCDEF;
    regs[7] = 0x01234567;
    regs[8] = 0xFFFFFFFE;
    Service<&Wide>("w").call();
    EXPECT_EQ(Seen[0], 7u);
    EXPECT_EQ(Seen[1], 0x0123456789ABCDEFull);
    EXPECT_EQ(Seen[2], 0xFFFFFFFEu);
    EXPECT_EQ(regs[2], 0x55667788u);
    EXPECT_EQ(regs[3], 0x11223344u);
    // The ninth word comes from the stack.
    regs[29] = 0x08100000;
    uWrite32(0x08100000, 0x08801234);
    regs[3] = 99;
    Service<&Nine>("n").call();
    EXPECT_EQ(Seen[3], 0x08801234u);
    EXPECT_EQ(regs[2], 0xFFFFFFFBu);
    EXPECT_EQ(regs[3], 99u) << "a 32-bit result leaves v1 alone";
    regs[2] = 42;
    Service<&Nothing>("z").call();
    EXPECT_EQ(regs[2], 42u);
    constexpr ServiceShape s = Service<&Wide>("w").shape;
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.slots[1], 2);
    EXPECT_EQ(s.slots[2], 4);
    EXPECT_EQ(s.result, ArgKind::Wide);
}

// A bound code runs its service inside the loop and the program goes on; a code not
// handed out takes the core's own SYSCALL path (a line and a new run).
class Hook : public CpuTest {
   protected:
    void TearDown() override {
        InstallServices(false);
        ClearBoundImports();
        CpuTest::TearDown();
    }
};

TEST_F(Hook, BoundCodeRunsInsideTheLoopInBothEngines) {
    using namespace asm_;
    ClearBoundImports();
    const uint code = BindImport("StdioForUser", NidOf("sceKernelStdout"));
    ASSERT_NE(BoundImportOf(code)->service, nullptr);
    InstallServices(true);
    for (bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "translated" : "interpreted");
        UseTranslator(translated);
        TranslateAtArrival(1);
        StopCPU();
        // A loop of calls through a stub (jr ra; syscall), then BREAK.
        const uint stub = kProgramBase + 0x100;
        Place(stub, {jr(31), syscall_(code)});
        Place(kProgramBase, {addiu(16, 0, 1000),     //
                             jal(stub), nop(),       // loop:
                             addu(17, 17, 2),        //
                             addiu(16, 16, -1),      //
                             bne(16, 0, -5), nop(),  //
                             break_()});
        StartAt(kProgramBase);
        const auto before = TranslatedRuns();
        RunCPU();
        ASSERT_TRUE(WaitUntil([] { return CPUStopped.load(); }));
        EXPECT_EQ(regs[17], 1000u);
        EXPECT_EQ(LastPause.cause, PauseCause::Break);
        if (translated && TranslatorAvailable()) {
            EXPECT_EQ(TranslatedRuns(), before + 1) << "one run, no hand-over";
        }
    }
    UseTranslator(true);
    TranslateAtArrival(2);
}

TEST_F(Hook, UnknownCodeKeepsTheCoresPath) {
    using namespace asm_;
    ClearBoundImports();
    InstallServices(true);
    Place(kProgramBase, {syscall_(kFirstServiceCode + 5), addiu(2, 0, 3), break_()});
    StartAt(kProgramBase);
    const auto runs = TranslatedRuns();
    testing::internal::CaptureStdout();
    RunCPU();
    ASSERT_TRUE(WaitUntil([] { return CPUStopped.load(); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SysCall"), std::string::npos) << out;
    EXPECT_EQ(regs[2], 3u);
    (void)runs;
}

}  // namespace
