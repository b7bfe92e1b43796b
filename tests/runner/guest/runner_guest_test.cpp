// The compiled guest kernels, run as ELF files by varnek-run with the size in a0,
// end on their BREAK (at the symbol guest_end, code 0x155) with qemu-mipsel's
// checksum in v0.
#include <cstdio>
#include <string>

#include "runner_support.h"

namespace {

// Only the command's standard output arrives through popen. The result is the eight characters
// after "checksum " (nine characters, hence at + 9); without that word it is a message longer than
// eight, so the caller's size check fails and prints what the command did write.
std::string QemuChecksum(const std::string& Command) {
    std::string out;
    if (FILE* p = popen(Command.c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, p)) out += line;
        pclose(p);
    }
    const auto at = out.find("checksum ");
    return at == std::string::npos ? "no checksum: " + out : out.substr(at + 9, 8);
}

TEST(RunnerGuest, KernelsGiveQemusChecksums) {
    const struct {
        const char* name;
        int size;
    } kernels[] = {{"intmath", 500}, {"bytes", 40}, {"sort", 20}, {"unaligned", 300}, {"fpu", 300}};
    const std::string dir = GUEST_BIN_DIR "/";
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.name);
        const std::string size = std::to_string(k.size);
        const std::string expect =
            QemuChecksum(Quoted(QEMU_MIPSEL) + " -cpu 24Kf " + Quoted(dir + k.name + ".linux.elf") + " " + size);
        ASSERT_EQ(expect.size(), 8u) << expect;
        const RunResult r = RunTool("--json --timeout 120 --reg a0=" + size +
                                    " --dump guest_end:4 " + Quoted(dir + k.name + ".bare.elf"));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(JsonField(r.out, "end"), "break");
        EXPECT_EQ(JsonField(r.out, "code"), "341");
        // The dump taken at guest_end must show the address where the run stopped, which proves
        // that this BREAK ended it. Its hex is in memory order: 0x0155000D is stored as 0d 00 55
        // 01.
        EXPECT_NE(r.out.find("\"dumps\":[{\"address\":" + JsonField(r.out, "address") +
                             ",\"hex\":\"0d005501\"}]"),
                  std::string::npos)
            << r.out;
        const auto gpr = JsonArray(r.out, "gpr");
        ASSERT_EQ(gpr.size(), 32u) << r.out;
        char v0[9];
        // JSON gives registers in decimal, so v0 is turned back into eight hex digits, leading
        // zeros kept, to match the checksum's text.
        std::snprintf(v0, sizeof v0, "%08llx", static_cast<unsigned long long>(gpr[2]));
        EXPECT_EQ(v0, expect);
    }
}

}  // namespace
