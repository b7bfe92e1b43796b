// A program of its own, placed and run in both engines, that reads its data file,
// prints it, seeks past 4 GiB, takes "all but 512 KiB" for its heap and tries to
// write outside its folder: the file and memory calls as SYSCALLs really reach them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "asm.h"
#include "core/jit/jit.h"
#include "cpu_fixture.h"
#include "folder.h"
#include "hle/run.h"
#include "psp_image.h"

namespace {

namespace fs = std::filesystem;
using namespace asm_;
using Stubs = std::function<uint(const std::string&)>;

constexpr uint kBase = 0x08804000;  // where the executable is placed
constexpr uint kLog = 0x09F00000;   // a word per noted result
constexpr uint kBuffer = 0x09F01000;

void Li(std::vector<uint>& c, uint reg, uint value) {
    c.push_back(lui(reg, value >> 16));
    c.push_back(ori(reg, reg, value & 0xFFFF));
}
void Call(std::vector<uint>& c, const Stubs& stub, const char* name) {
    c.push_back(jal(stub(name)));
    c.push_back(nop());
}
// Stores register reg as the next word of the log (s7 is the log's cursor).
void Note(std::vector<uint>& c, uint reg = 2) {
    c.push_back(sw(reg, 0, 23));
    c.push_back(addiu(23, 23, 4));
}

// The program's strings, after its code: each one's address once the code's length is
// known.
struct Strings {
    std::vector<std::string> texts;
    uint Add(std::size_t codeWords, const std::string& text) {
        uint at = kBase + static_cast<uint>(codeWords) * 4;
        for (const std::string& t : texts) at += static_cast<uint>(t.size() + 4) & ~3u;
        texts.push_back(text);
        return at;
    }
    void Append(std::vector<uint>& c) const {
        for (const std::string& t : texts) {
            std::string padded = t;
            padded.resize((t.size() + 4) & ~std::size_t{3}, '\0');
            for (std::size_t i = 0; i < padded.size(); i += 4)
                c.push_back(uint(ubyte(padded[i])) | uint(ubyte(padded[i + 1])) << 8 |
                            uint(ubyte(padded[i + 2])) << 16 | uint(ubyte(padded[i + 3])) << 24);
        }
    }
};

// The code has a fixed length, so the strings' addresses are known before it is made:
// it is made twice, the first time only to be counted.
std::vector<uint> Program(const Stubs& stub) {
    constexpr uint kCreate = 0x0602;  // write, create, truncate
    std::vector<uint> c;
    std::size_t words = 0;  // the code's length, without its strings
    for (int pass = 0; pass < 2; ++pass) {
        c.clear();
        Strings s;
        const uint escape = s.Add(words, "../../../../outside/evil.txt");
        const uint viaHost = s.Add(words, "host0:/../outside/evil.txt");
        const uint data = s.Add(words, "ms0:/PSP/GAME/GAME/assets/test.txt");
        const uint name = s.Add(words, "heap");
        Li(c, 23, kLog);
        for (uint path : {escape, viaHost}) {
            Li(c, 4, path);
            Li(c, 5, kCreate);
            Li(c, 6, 0777);
            Call(c, stub, "sceIoOpen");
            Note(c);
        }
        // Open, read, print, seek with the 64-bit offset in a2:a3 and whence in t0.
        Li(c, 4, data);
        Li(c, 5, 1);
        Li(c, 6, 0);
        Call(c, stub, "sceIoOpen");
        Note(c);
        c.push_back(addu(16, 2, 0));
        c.push_back(addu(4, 16, 0));
        Li(c, 5, kBuffer);
        Li(c, 6, 64);
        Call(c, stub, "sceIoRead");
        Note(c);
        c.push_back(addu(6, 2, 0));
        Li(c, 4, 1);
        Li(c, 5, kBuffer | 0x40000000);  // through the uncached mirror
        Call(c, stub, "sceIoWrite");
        Note(c);
        c.push_back(addu(4, 16, 0));
        Li(c, 6, 3);
        Li(c, 7, 1);
        Li(c, 8, 0);
        Call(c, stub, "sceIoLseek");
        Note(c, 2);
        Note(c, 3);
        c.push_back(addu(4, 16, 0));
        Call(c, stub, "sceIoClose");
        Note(c);
        // The heap of the C library's negative size: all but 512 KiB.
        Call(c, stub, "sceKernelMaxFreeMemSize");
        Li(c, 8, 512 * 1024);
        c.push_back(subu(7, 2, 8));
        Li(c, 4, 2);
        Li(c, 5, name);
        Li(c, 6, 0);
        Li(c, 8, 0);
        Call(c, stub, "sceKernelAllocPartitionMemory");
        c.push_back(addu(4, 2, 0));
        Call(c, stub, "sceKernelGetBlockHeadAddr");
        Note(c);
        Call(c, stub, "sceKernelMaxFreeMemSize");
        Note(c);
        Call(c, stub, "sceKernelExitGame");
        words = c.size();
        s.Append(c);
    }
    return c;
}

class FilesProgram : public CpuTest {};

TEST_F(FilesProgram, ReadsItsFolderAndNothingOutside) {
    std::random_device random;
    const fs::path base = fs::temp_directory_path() / ("varnek-files-" + std::to_string(random()));
    fs::create_directories(base / "GAME" / "assets");
    fs::create_directories(base / "outside");
    std::ofstream(base / "GAME" / "assets" / "test.txt", std::ios::binary) << "Hello there!!\n";
    const FolderSnapshot outside = TakeSnapshot(base / "outside");

    PspImageSpec spec;
    spec.base = kBase;
    spec.imports = {
        {"IoFileMgrForUser", {"sceIoOpen", "sceIoRead", "sceIoLseek", "sceIoClose", "sceIoWrite"}},
        {"SysMemUserForUser",
         {"sceKernelMaxFreeMemSize", "sceKernelAllocPartitionMemory", "sceKernelGetBlockHeadAddr"}},
        {"LoadExecForUser", {"sceKernelExitGame"}},
    };
    spec.code = Program;
    const std::vector<ubyte> image = BuildPspImage(spec);

    for (bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "translated" : "interpreted");
        std::FILE* output = std::tmpfile();
        ASSERT_NE(output, nullptr);
        SetGuestOutput(output);
        UseTranslator(translated);
        std::string error;
        ASSERT_TRUE(LoadPspProgram(image, {"GAME", (base / "GAME").string(), ""}, error)) << error;
        PspLimits limits;
        limits.translate = translated;
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const PspRunEnd end = RunPspProgram(limits);
        EXPECT_EQ(end.stop, PspStop::Exit) << end.line;
        SetGuestOutput(nullptr);

        std::vector<uint> log;
        for (uint a = kLog; a < kLog + 4 * 10; a += 4) log.push_back(uRead32(a));
        const uint heapHead = log[8];
        EXPECT_EQ(log, (std::vector<uint>{0x80010002, 0x80010002, 3, 14, 14, 3, 1, 0, heapHead,
                                          512 * 1024}));
        EXPECT_GE(heapHead, 0x08804000u);
        std::rewind(output);
        std::string printed;
        for (int ch; (ch = std::fgetc(output)) != EOF;) printed += static_cast<char>(ch);
        std::fclose(output);
        EXPECT_EQ(printed, "Hello there!!\n");
        EXPECT_EQ(Changes(outside, TakeSnapshot(base / "outside")), "");
        EXPECT_FALSE(fs::exists(base / "evil.txt"));
    }
    UseTranslator(true);
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

}  // namespace
