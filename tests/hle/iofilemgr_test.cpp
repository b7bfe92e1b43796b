// The file calls as a program makes them: names, buffers and results in guest memory
// and registers, on a sandbox in a fresh folder.
#include "hle/iofilemgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "call_service.h"
#include "core/cpu.h"
#include "core/memory.h"
#include "folder.h"
#include "hle/guest.h"
#include "hle/kernel/kernel.h"
#include "hle/run.h"
#include "hle/sandbox.h"
#include "hle/time.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kIo = "IoFileMgrForUser";
constexpr uint kName = 0x09F00000, kOther = 0x09F00400, kBuffer = 0x09F01000, kResult = 0x09F00800;

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint Open(const std::string& name, uint flags) {
    PutGuestString(kName, name);
    return Call32(kIo, "sceIoOpen", {kName, flags, 0777});
}
uint Read(uint fd, uint address, uint size) {
    return Call32(kIo, "sceIoRead", {fd, address, size});
}
uint Write(uint fd, uint address, uint size) {
    return Call32(kIo, "sceIoWrite", {fd, address, size});
}
uint Close(uint fd) { return Call32(kIo, "sceIoClose", {fd}); }
// The 64-bit offset in a2:a3, whence in t0.
std::uint64_t Seek(uint fd, std::uint64_t offset, uint whence) {
    return CallService(
        kIo, "sceIoLseek",
        {fd, 0xBAD, static_cast<uint>(offset), static_cast<uint>(offset >> 32), whence});
}
uint NameCall(const char* service, const std::string& name) {
    PutGuestString(kName, name);
    return Call32(kIo, service, {kName});
}

// A host's absolute name: on POSIX a name from the device's root, absent there; on
// Windows its drive letter is no device of the console's.
#ifdef _WIN32
constexpr uint kHostPathError = 0x80020321;
#else
constexpr uint kHostPathError = 0x80010002;
#endif

constexpr uint kRead = hle::kOpenRead, kWrite = hle::kOpenWrite,
               kCreate = hle::kOpenWrite | hle::kOpenCreate | hle::kOpenTruncate;

class IoFileMgrTest : public testing::Test {
   protected:
    void SetUp() override {
        std::random_device random;
        base_ = fs::temp_directory_path() / ("varnek-io-" + std::to_string(random()));
        fs::create_directories(base_ / "GAME" / "assets");
        fs::create_directories(base_ / "outside");
        WriteFile(base_ / "GAME" / "assets" / "test.txt", "Hello there!!\n");
        WriteFile(base_ / "outside" / "secret.txt", "secret");
        hle::SetStartDate(1767225600 + 86400 * 59 + 3661);  // 2026-03-01 01:01:01
        std::string error;
        ASSERT_TRUE(hle::StartFiles((base_ / "GAME").string(), "", "GAME", error)) << error;
    }
    void TearDown() override {
        hle::StartFiles("", "", "", error_);
        SetGuestOutput(nullptr);
        hle::SetStartDate(hle::kDefaultUnixSeconds);
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path Root() const { return base_ / "GAME"; }

    fs::path base_;
    std::string error_;
};

TEST_F(IoFileMgrTest, OpenReadWriteSeekStat) {
    EXPECT_EQ(Open("missing.txt", kRead), 0x80010002u);
    const uint in = Open("ms0:/PSP/GAME/GAME/assets/test.txt", kRead);
    ASSERT_EQ(in, 3u);
    EXPECT_EQ(Read(in, kBuffer, 100), 14u);
    EXPECT_EQ(GuestBytes(kBuffer, 14), "Hello there!!\n");
    EXPECT_EQ(Read(in, kBuffer, 100), 0u);
    // Past 4 GiB and back: the whole 64-bit offset in both directions.
    EXPECT_EQ(Seek(in, 0x100000005ull, 0), 0x100000005ull);
    EXPECT_EQ(Seek(in, 6, 0), 6u);
    EXPECT_EQ(Seek(in, 0, 1), 6u);
    EXPECT_EQ(Seek(in, static_cast<std::uint64_t>(-2), 2), 12u);
    EXPECT_EQ(Seek(in, 0, 3), 0xFFFFFFFF80010016ull);
    EXPECT_EQ(Seek(in, static_cast<std::uint64_t>(-100), 1), 0xFFFFFFFF80010016ull);
    EXPECT_EQ(Call32(kIo, "sceIoLseek32", {in, 1, 0}), 1u);
    EXPECT_EQ(Read(in, kBuffer, 4), 4u);
    EXPECT_EQ(GuestBytes(kBuffer, 4), "ello");
    EXPECT_EQ(Write(in, kBuffer, 4), 0x80010009u);  // opened for reading only
    EXPECT_EQ(Close(in), 0u);
    EXPECT_EQ(Close(in), 0x80020323u);

    // Written from guest memory, through a relative name and a changed folder.
    EXPECT_EQ(NameCall("sceIoMkdir", "saves"), 0u);
    EXPECT_EQ(NameCall("sceIoChdir", "saves"), 0u);
    PutGuestString(kBuffer, "score 100");
    const uint out = Open("score.txt", kCreate);
    ASSERT_EQ(out, 3u);
    EXPECT_EQ(Write(out, kBuffer, 9), 9u);
    EXPECT_EQ(Read(out, kBuffer, 9), 0x80010009u);  // opened for writing only
    EXPECT_EQ(Close(out), 0u);
    EXPECT_EQ(ReadFile(Root() / "saves" / "score.txt"), "score 100");

    // SceIoStat: mode, attributes, the 64-bit size, the times of the run's date.
    EXPECT_EQ(NameCall("sceIoChdir", ".."), 0u);
    PutGuestString(kName, "saves/score.txt");
    ASSERT_EQ(Call32(kIo, "sceIoGetstat", {kName, kBuffer}), 0u);
    EXPECT_EQ(uRead32(kBuffer), 0x21FFu);
    EXPECT_EQ(uRead32(kBuffer + 4), 0x27u);
    EXPECT_EQ(uRead32(kBuffer + 8), 9u);
    EXPECT_EQ(uRead32(kBuffer + 12), 0u);
    for (uint time : {16u, 32u, 48u}) {
        const ushort expect[] = {2026, 3, 1, 1, 1, 1};
        for (uint i = 0; i < 6; ++i) EXPECT_EQ(uRead16(kBuffer + time + 2 * i), expect[i]) << time;
    }
    PutGuestString(kName, "saves");
    ASSERT_EQ(Call32(kIo, "sceIoGetstat", {kName, kBuffer}), 0u);
    EXPECT_EQ(uRead32(kBuffer), 0x11FFu);
    EXPECT_EQ(uRead32(kBuffer + 4), 0x17u);
    PutGuestString(kName, "none");
    EXPECT_EQ(Call32(kIo, "sceIoGetstat", {kName, kBuffer}), 0x80010002u);

    // Renamed, removed, the folder removed.
    PutGuestString(kName, "saves/score.txt");
    PutGuestString(kOther, "saves/best.txt");
    EXPECT_EQ(Call32(kIo, "sceIoRename", {kName, kOther}), 0u);
    EXPECT_EQ(NameCall("sceIoRmdir", "saves"), 0x8001005Au);
    EXPECT_EQ(NameCall("sceIoRemove", "saves/best.txt"), 0u);
    EXPECT_EQ(NameCall("sceIoRmdir", "saves"), 0u);
    EXPECT_FALSE(fs::exists(Root() / "saves"));
}

// The C library opens its own folder at start and reads it as the console lists it.
TEST_F(IoFileMgrTest, ProgramFolderListed) {
    const uint fd = NameCall("sceIoDopen", "ms0:/PSP/GAME/GAME");
    ASSERT_EQ(fd, 3u);
    std::string listing;
    for (uint entries = 0; entries < 10; ++entries) {
        const uint more = Call32(kIo, "sceIoDread", {fd, kBuffer});
        if (more == 0) break;
        ASSERT_EQ(more, 1u);
        listing += hle::GuestString(kBuffer + 88) + (uRead32(kBuffer) & 0x1000 ? "/ " : " ");
    }
    EXPECT_EQ(listing, "./ ../ assets/ ");
    EXPECT_EQ(Call32(kIo, "sceIoDread", {fd, kBuffer}), 0u);
    EXPECT_EQ(Call32(kIo, "sceIoRead", {fd, kBuffer, 4}), 0x80020323u);
    EXPECT_EQ(Call32(kIo, "sceIoDclose", {fd}), 0u);
    EXPECT_EQ(Call32(kIo, "sceIoDclose", {fd}), 0x80020323u);
    EXPECT_EQ(NameCall("sceIoDopen", "assets/test.txt"), 0x80010014u);
}

TEST_F(IoFileMgrTest, StandardStreamsGoToTheProgramsOutput) {
    std::FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    SetGuestOutput(captured);
    const std::string text = std::string("out\n\0bytes", 10);
    for (std::size_t i = 0; i < text.size(); ++i)
        uWrite8(kBuffer + static_cast<uint>(i), static_cast<ubyte>(text[i]));
    EXPECT_EQ(Write(1, kBuffer, 10), 10u);
    EXPECT_EQ(Write(2, kBuffer, 4), 4u);
    // Through the uncached mirror, as programs write.
    PspMirrors = true;
    EXPECT_EQ(Write(1, kBuffer | 0x40000000, 3), 3u);
    PspMirrors = false;
    EXPECT_EQ(Write(0, kBuffer, 3), 0x80010009u);
    EXPECT_EQ(Read(0, kBuffer, 3), 0u);
    EXPECT_EQ(Close(1), 0u);  // the C library's exit closes them; they stay
    EXPECT_EQ(Write(1, kBuffer, 1), 1u);
    SetGuestOutput(nullptr);
    std::rewind(captured);
    std::string got;
    for (int c; (c = std::fgetc(captured)) != EOF;) got += static_cast<char>(c);
    std::fclose(captured);
    EXPECT_EQ(got, text + "out\n" + "out" + "o");
}

// What a hostile or careless program hands the calls: bad descriptors, buffers that are
// not memory, names that climb out, too many files.
TEST_F(IoFileMgrTest, BadArgumentsAreTheConsolesErrors) {
    const FolderSnapshot outside = TakeSnapshot(base_ / "outside");
    const uint fd = Open("assets/test.txt", kRead | kWrite);
    ASSERT_EQ(fd, 3u);
    struct Row {
        const char* name;
        uint result, expect;
    } rows[] = {
        {"read a descriptor never opened", Read(40, kBuffer, 4), 0x80020323},
        {"read a negative descriptor", Read(0xFFFFFFFF, kBuffer, 4), 0x80020323},
        {"read past the table", Read(64, kBuffer, 4), 0x80020323},
        {"write into no memory", Read(fd, 0x20000000, 4), 0x800200D3},
        {"read past the end of memory", Read(fd, 0x09FFFFF0, 0x100), 0x800200D3},
        {"a size of 4 GiB", Read(fd, kBuffer, 0xFFFFFFFF), 0x800200D3},
        {"write from no memory", Write(fd, 0x20000000, 4), 0x800200D3},
        {"write 4 GiB", Write(1, kBuffer, 0xFFFFFFFF), 0x800200D3},
        {"seek a folder-less descriptor", static_cast<uint>(Seek(99, 0, 0)), 0x80020323},
        {"seek the console", static_cast<uint>(Seek(1, 0, 0)), 0x80020323},
        {"climb out of the root", Open("../../../../outside/secret.txt", kRead), 0x80010002},
        {"climb out through host0", Open("host0:/../outside/secret.txt", kRead), 0x80010002},
        {"a host path", Open((base_ / "outside" / "secret.txt").string(), kRead), kHostPathError},
        {"create beside the root", Open("../outside/new.txt", kCreate), 0x80010002},
        {"a drive letter", Open("C:\\Windows\\win.ini", kRead), 0x80020321},
        {"a device name", Open("NUL", kCreate), 0x80010016},
        {"a stream name", Open("assets/test.txt:hidden", kCreate), 0x80010016},
        {"a name of 2000 bytes", Open(std::string(2000, 'a'), kCreate), 0x8001005B},
        {"remove outside", NameCall("sceIoRemove", "../outside/secret.txt"), 0x80010002},
        {"change to the host's root", NameCall("sceIoChdir", "/"), 0x80010002},
        {"a null name", Call32(kIo, "sceIoOpen", {0, kRead, 0}), 0x80010002},
    };
    for (const Row& row : rows) EXPECT_EQ(row.result, row.expect) << row.name;
    EXPECT_EQ(Read(fd, kBuffer, 0), 0u);
#ifndef _WIN32
    // No file past 4 GiB less a byte, as on the console's file system: a write that
    // would cross it is cut there, one at it refused. (A sparse file here; Windows
    // would fill the 4 GiB with zeros.)
    const uint big = Open("big.bin", kCreate);
    EXPECT_EQ(Seek(big, 0xFFFFFFFCull, 0), 0xFFFFFFFCull);
    EXPECT_EQ(Write(big, kBuffer, 8), 3u);
    EXPECT_EQ(Write(big, kBuffer, 1), 0x8001001Bu);
    EXPECT_EQ(Seek(big, 0x200000000ull, 0), 0x200000000ull);
    EXPECT_EQ(Write(big, kBuffer, 1), 0x8001001Bu);
    EXPECT_EQ(Close(big), 0u);
    EXPECT_EQ(fs::file_size(Root() / "big.bin"), 0xFFFFFFFFu);
    EXPECT_EQ(NameCall("sceIoRemove", "big.bin"), 0u);
#endif
    EXPECT_EQ(Changes(outside, TakeSnapshot(base_ / "outside")), "");
    EXPECT_EQ(ReadFile(Root() / "assets" / "test.txt"), "Hello there!!\n");

    // The table fills (the console keeps 64, three of them the standard streams).
    uint last = 0;
    int opened = 0;
    while ((last = Open("assets/test.txt", kRead)) < 0x80000000u) ++opened;
    EXPECT_EQ(opened, hle::FileTable::kMaxDescriptors - 4);
    EXPECT_EQ(last, 0x80020320u);
    EXPECT_EQ(NameCall("sceIoDopen", "assets"), 0x80020320u);
    EXPECT_EQ(Close(20), 0u);
    EXPECT_EQ(Open("assets/test.txt", kRead), 20u);
}

// The memory stick's requests that programs make, the same answer on every host; the
// rest refused as the console's drivers refuse what they lack.
TEST_F(IoFileMgrTest, DeviceAndFileRequests) {
    constexpr uint kIn = kBuffer, kOut = kBuffer + 0x100, kSpace = kBuffer + 0x200;
    auto devctl = [&](const char* device, uint command, uint inLength, uint outLength) {
        PutGuestString(kName, device);
        return Call32(kIo, "sceIoDevctl", {kName, command, kIn, inLength, kOut, outLength});
    };
    uWrite32(kIn, kSpace);
    ASSERT_EQ(devctl("ms0:", 0x02425818, 4, 0), 0u);
    const std::uint64_t free =
        std::uint64_t{uRead32(kSpace + 4)} * uRead32(kSpace + 12) * uRead32(kSpace + 16);
    EXPECT_EQ(free, 2ull << 30);
    EXPECT_EQ(uRead32(kSpace), 2 * uRead32(kSpace + 4)) << "all clusters";
    const uint callback = static_cast<uint>(hle::CreateCallback("stick", 0x08900000, 0));
    struct Row {
        const char* device;
        uint command, inWord, inLength, outLength, result, out;
    } rows[] = {
        {"mscmhc0:", 0x02025806, 0, 0, 4, 0, 1},           // a stick is in
        {"mscmhc0:", 0x02025801, 0, 0, 4, 0, 4},           // and ready
        {"fatms0:", 0x02425823, 0, 0, 4, 0, 1},            // with a file system
        {"fatms0:", 0x02425824, 0, 0, 4, 0, 0},            // not write-protected
        {"fatms0:", 0x02415821, callback, 4, 0, 0, 0xAA},  // insertion callback
        {"fatms0:", 0x02415821, 0x12345, 4, 0, 0x80020197, 0xAA},
        {"mscmhc0:", 0x02025806, 0, 0, 2, 0x800200D3, 0xAA},  // no room for the answer
        {"ms0:", 0x02425818, 0x20000000, 4, 0, 0x800200D3, 0xAA},
        {"ms0:", 0x02425818, kSpace, 0, 0, 0x800200D3, 0xAA},
        {"ms0:", 0x0BADBAD0, 0, 0, 4, 0x80010086, 0xAA},
        {"umd0:", 0x01F20001, 0, 0, 4, 0x80020321, 0xAA},
        {"", 0x02025806, 0, 0, 4, 0x80020321, 0xAA},
    };
    for (const Row& row : rows) {
        uWrite32(kIn, row.inWord);
        uWrite32(kOut, 0xAA);
        EXPECT_EQ(devctl(row.device, row.command, row.inLength, row.outLength), row.result)
            << row.device << " " << std::hex << row.command;
        EXPECT_EQ(uRead32(kOut), row.out) << row.device << " " << std::hex << row.command;
    }
    EXPECT_EQ(hle::FindCallback(static_cast<int>(callback))->notifyArgument, 1u);
    hle::DeleteCallback(static_cast<int>(callback));

    const uint fd = Open("assets/test.txt", kRead);
    EXPECT_EQ(Call32(kIo, "sceIoIoctl", {fd, 0x01020001, kIn, 4, kOut, 4}), 0x80010086u);
    EXPECT_EQ(Call32(kIo, "sceIoIoctl", {40, 0x01020001, kIn, 4, kOut, 4}), 0x80020323u);
    EXPECT_EQ(Call32(kIo, "sceIoIoctlAsync", {fd, 0x01020001, kIn, 4, kOut, 4}), 0u);
    EXPECT_EQ(Call32(kIo, "sceIoWaitAsync", {fd, kResult}), 0u);
    EXPECT_EQ(uRead32(kResult), 0x80010086u);
}

TEST_F(IoFileMgrTest, AsynchronousCallsKeepTheirResult) {
    PutGuestString(kName, "assets/test.txt");
    const uint fd = Call32(kIo, "sceIoOpenAsync", {kName, kRead, 0});
    ASSERT_EQ(fd, 3u);
    // Nothing else on the descriptor until the open's result is collected.
    EXPECT_EQ(Read(fd, kBuffer, 4), 0x80020329u);
    EXPECT_EQ(Call32(kIo, "sceIoWaitAsync", {fd, kResult}), 0u);
    EXPECT_EQ(uRead32(kResult), fd);
    EXPECT_EQ(Call32(kIo, "sceIoWaitAsync", {fd, kResult}), 0x8002032Au);

    EXPECT_EQ(Call32(kIo, "sceIoReadAsync", {fd, kBuffer, 5}), 0u);
    EXPECT_EQ(Call32(kIo, "sceIoReadAsync", {fd, kBuffer, 5}), 0x80020329u);
    EXPECT_EQ(Call32(kIo, "sceIoPollAsync", {fd, kResult}), 0u);
    EXPECT_EQ(uRead32(kResult), 5u);
    EXPECT_EQ(GuestBytes(kBuffer, 5), "Hello");

    EXPECT_EQ(Call32(kIo, "sceIoLseekAsync", {fd, 0, 0xFFFFFFFE, 0xFFFFFFFF, 2}), 0u);
    EXPECT_EQ(Call32(kIo, "sceIoWaitAsyncCB", {fd, kResult}), 0u);
    EXPECT_EQ(uRead32(kResult), 12u);
    EXPECT_EQ(uRead32(kResult + 4), 0u);

    // A closing descriptor is gone for every call but the one that collects its end.
    EXPECT_EQ(Call32(kIo, "sceIoCloseAsync", {fd}), 0u);
    EXPECT_EQ(Read(fd, kBuffer, 1), 0x80020323u);
    EXPECT_EQ(Close(fd), 0x80020323u);
    EXPECT_EQ(Call32(kIo, "sceIoGetAsyncStat", {fd, 1, kResult}), 0u);
    EXPECT_EQ(uRead32(kResult), 0u);
    EXPECT_EQ(Call32(kIo, "sceIoWaitAsync", {fd, kResult}), 0x80020323u);
    EXPECT_EQ(Open("assets/test.txt", kRead), fd);  // free again
    PutGuestString(kName, "missing");
    EXPECT_EQ(Call32(kIo, "sceIoOpenAsync", {kName, kRead, 0}), 0x80010002u);
}

// Saved with a state and restored: each file by its name at its offset, the working
// folder, and nothing the bytes do not describe.
TEST_F(IoFileMgrTest, StateReopensFilesAndFolder) {
    const uint fd = Open("assets/test.txt", kRead);
    ASSERT_EQ(Read(fd, kBuffer, 6), 6u);
    ASSERT_EQ(NameCall("sceIoChdir", "assets"), 0u);
    const std::vector<ubyte> saved = hle::SaveFiles();

    hle::ResetFiles();
    EXPECT_EQ(Read(fd, kBuffer, 1), 0x80020323u);
    EXPECT_EQ(Open("test.txt", kRead), 0x80010002u);
    hle::ResetFiles();
    ASSERT_TRUE(hle::LoadFiles(saved));
    EXPECT_EQ(Read(fd, kBuffer, 7), 7u);
    EXPECT_EQ(GuestBytes(kBuffer, 7), "there!!");
    EXPECT_EQ(Open("test.txt", kRead), 4u);

    // A working folder that is not a plain guest name is refused, state and all.
    std::vector<ubyte> bad = saved;
    bad[8] = '.';
    EXPECT_FALSE(hle::LoadFiles(bad));
    EXPECT_FALSE(hle::LoadFiles({}));
    EXPECT_FALSE(hle::LoadFiles(std::vector<ubyte>(saved.begin(), saved.end() - 1)));
    EXPECT_EQ(Open("test.txt", kRead), 5u);  // still the folder and table of before
}

// Executed again by a debugger's history, the calls that read the host answer from
// the record of their first run: the bytes, the end and the status the file had
// then, though it has been rewritten and renamed since. The record keeps its bound.
TEST_F(IoFileMgrTest, ReplayedCallsAnswerFromTheRecord) {
    WriteFile(Root() / "data.txt", "original");
    const std::vector<ubyte> kernel = hle::SaveKernel(), files = hle::SaveFiles();
    RecordHostCalls(true, 1 << 20);
    const auto calls = [&] {
        const uint fd = Open("data.txt", kRead);
        hle::AdvanceCycles(1);
        EXPECT_EQ(Read(fd, kBuffer, 16), 8u);
        EXPECT_EQ(GuestBytes(kBuffer, 8), "original");
        hle::AdvanceCycles(1);
        EXPECT_EQ(Seek(fd, 0, 2), 8u);
        hle::AdvanceCycles(1);
        PutGuestString(kName, "data.txt");
        EXPECT_EQ(Call32(kIo, "sceIoGetstat", {kName, kResult}), 0u);
        EXPECT_EQ(uRead32(kResult + 8), 8u);
        hle::AdvanceCycles(1);
        return fd;
    };
    const uint fd = calls();
    EXPECT_EQ(Close(fd), 0u);
    WriteFile(Root() / "data.txt", "rewritten, longer");
    fs::rename(Root() / "data.txt", Root() / "kept.txt");

    ASSERT_TRUE(hle::LoadKernel(kernel));
    ASSERT_TRUE(hle::LoadFiles(files));
    for (uint i = 0; i < 16; i += 4) uWrite32(kBuffer + i, 0);
    uWrite32(kResult + 8, 0);
    MuteSyscallLines = true;
    EXPECT_EQ(calls(), fd);
    MuteSyscallLines = false;

    // Past its bound the oldest calls go; one larger than the bound is not kept.
    RecordHostCalls(true, 90);
    testing::internal::CaptureStderr();
    uint kept = 0;
    for (int i = 0; i < 3; ++i) {
        hle::AdvanceCycles(1);
        kept = Open("kept.txt", kRead);
    }
    EXPECT_GT(HostRecordBytes(), 0u);
    EXPECT_LE(HostRecordBytes(), 90u);
    hle::AdvanceCycles(1);
    EXPECT_EQ(Read(kept, kBuffer, 200), 17u);
    EXPECT_EQ(HostRecordBytes(), 0u);
    const std::string told = testing::internal::GetCapturedStderr();
    // Told once.
    const std::size_t at = told.find("record of file calls is full");
    EXPECT_NE(at, std::string::npos) << told;
    EXPECT_EQ(told.rfind("record of file calls is full"), at) << told;
    RecordHostCalls(false);
}

}  // namespace
