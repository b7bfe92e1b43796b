// Each guest kernel runs once under qemu-mipsel, the reference, and once in each
// engine (the interpreter, the translator where the host has one): loaded at 0x08000000, started
// there with the size in a0, ending on its BREAK with the checksum in v0. The host build of the
// kernel must agree too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "cpu_fixture.h"

namespace {

struct Kernel {
    const char* name;
    uint size;
};

void PrintTo(const Kernel& k, std::ostream* os) { *os << k.name << " " << k.size; }

// The BREAK of the start file: the image ended where it should.
constexpr uint kEndBreak = 0x0155000D;

// The checksum from a program's "checksum XXXXXXXX" line, or an empty text.
std::string ChecksumOf(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, p)) out += line;
        if (pclose(p) != 0) return "exit status: " + out;
    }
    const auto at = out.find("checksum ");
    return at == std::string::npos ? "no checksum: " + out : out.substr(at + 9, 8);
}

std::string Hex(uint v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

class GuestProgram : public CpuTest, public testing::WithParamInterface<std::tuple<Kernel, bool>> {
   protected:
    void TearDown() override {
        CpuTest::TearDown();
        UseTranslator(true);  // the default
    }
};

TEST_P(GuestProgram, ChecksumMatchesQemu) {
    const auto [k, translate] = GetParam();
    if (translate && !TranslatorAvailable()) GTEST_SKIP() << "no translator on this host";
    UseTranslator(translate);
    const std::string dir = GUEST_BIN_DIR "/";
    const std::string size = std::to_string(k.size);
    const std::string expect =
        ChecksumOf("'" QEMU_MIPSEL "' -cpu 24Kf '" + dir + k.name + ".linux.elf' " + size);
    ASSERT_EQ(expect.size(), 8u) << expect;
    EXPECT_EQ(ChecksumOf("'" + dir + "guest_native_" + k.name + "' " + size), expect)
        << "the host build disagrees with qemu";

    std::ifstream in(dir + k.name + ".bare.bin", std::ios::binary);
    const std::vector<char> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(image.empty());
    ASSERT_LT(image.size(), sizeof mmem);
    ASSERT_TRUE(
        PokeMemory(kProgramBase, uint(image.size()), reinterpret_cast<const ubyte*>(image.data())));
    StartAt(kProgramBase);
    regs[4] = k.size;

    testing::internal::CaptureStdout();
    RunCPU();
    const bool ended = WaitUntil([] { return CPUStopped.load() && GetCPUState() == 2; }, 120);
    if (!ended) PauseCPU();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << "no BREAK within the time limit; PC " << Hex(PC);
    EXPECT_EQ(OpCode, kEndBreak) << "paused elsewhere, PC " << Hex(PC);
    EXPECT_EQ(Hex(regs[2]), expect);
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, GuestProgram,
    testing::Combine(testing::Values(Kernel{"intmath", 2000}, Kernel{"bytes", 160},
                                     Kernel{"sort", 80}, Kernel{"unaligned", 1200},
                                     Kernel{"fpu", 1200}, Kernel{"crc", 20}, Kernel{"vm", 60}),
                     testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_jit" : "_interp");
    });

}  // namespace
