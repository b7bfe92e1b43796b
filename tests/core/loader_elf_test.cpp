// Loading ELF executables: the header record, the magic check, short and foreign
// files, type codes and the loaded flag.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "container.h"
#include "core/loader.h"

namespace {

// Pattern fills the 80 bytes first and the magic goes over the first four, so the file passes the
// magic check while each expected value is computed from the same bytes that were written.
TEST(LoaderElf, HeaderFieldsComeFromTheirFilePositions) {
    ScopedWorkDir dir;
    // Distinct bytes in every field, so a field read from the wrong place shows.
    std::string bytes = Pattern(80, 7);
    // The literal is split because a hex escape takes every hex digit that follows: joined, the E
    // of ELF would become part of the escape.
    bytes.replace(0, 4,
                  "\x7F"
                  "ELF");
    WriteBytes("game.elf", bytes);

    const LoadResult load = CapturedLoad("game.elf", 0);
    EXPECT_TRUE(load.ok);
    EXPECT_EQ(load.lines, Opening("game.elf", kElfLines));

    // Plain char may be signed. Without the cast a byte such as 0xF0 would widen to a negative
    // int, and its set upper bits would spoil the OR in le16 and le32.
    auto u8 = [&](int at) { return static_cast<unsigned char>(bytes[at]); };
    // The result is signed 16-bit: bytes 0x34, 0x92 give 0x9234, which becomes -28108.
    auto le16 = [&](int at) { return static_cast<std::int16_t>(u8(at) | u8(at + 1) << 8); };
    auto le32 = [&](int at) {
        // Each byte becomes uint before its shift, so a top byte of 0x80 or more does not run into
        // the sign bit of an int.
        return uint(u8(at)) | uint(u8(at + 1)) << 8 | uint(u8(at + 2)) << 16 |
               uint(u8(at + 3)) << 24;
    };
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ELFInfo.ident), 16), bytes.substr(0, 16));
    EXPECT_EQ(ELFInfo.type, le16(16));
    EXPECT_EQ(ELFInfo.machine, le16(18));
    EXPECT_EQ(ELFInfo.version, le32(20));
    EXPECT_EQ(ELFInfo.entry, le32(24));
    EXPECT_EQ(ELFInfo.phoff, le32(28));
    EXPECT_EQ(ELFInfo.shoff, le32(32));
    EXPECT_EQ(ELFInfo.flags, le32(36));
    EXPECT_EQ(ELFInfo.ehsize, le16(40));
    EXPECT_EQ(ELFInfo.phentsize, le16(42));
    EXPECT_EQ(ELFInfo.phnum, le16(44));
    EXPECT_EQ(ELFInfo.shentsize, le16(46));
    EXPECT_EQ(ELFInfo.shnum, le16(48));
    // The last field takes bytes 50 and 51, which makes the header 52 bytes long; the next test
    // cuts a file to 51 to miss it by one.
    EXPECT_EQ(ELFInfo.shstrndx, le16(50));
}

TEST(LoaderElf, OutcomeAndLinesByFile) {
    // The string comes in by value, so each row changes one byte of its own copy.
    auto with = [](std::string bytes, std::size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };
    // These three lists tell how far a load got: a bad type code prints no ELF line, a short file
    // the first one, a wrong magic the first two.
    const Strings refused = {kRefused};
    const Strings badMagic = {kElfLines[0], kElfLines[1], kRefused};
    const Strings tooShort = {kElfLines[0], kRefused};
    struct Row {
        const char* name;
        // A std::string may hold zero bytes, but the row that starts with one must give its
        // length, or the literal would end at once.
        std::string bytes;
        int type;
        bool ok;
        Strings lines;
    } rows[] = {
        {"program headers after the header", ElfHeader(52, 200), 0, true, kElfLines},
        {"phoff 0: no seek, still loaded", ElfHeader(0), 0, true, kElfLines},
        {"phoff beyond the end", ElfHeader(0xFFFFFFF0), 0, true, kElfLines},
        {"64-bit class", with(ElfHeader(), 4, 2), 0, true, kElfLines},
        {"big-endian", with(ElfHeader(), 5, 2), 0, true, kElfLines},
        {"another machine", with(ElfHeader(), 18, 0x3E), 0, true, kElfLines},
        {"wrong magic", with(ElfHeader(), 1, 'e'), 0, false, badMagic},
        {"a container is no ELF", std::string("\0PBP", 4) + std::string(60, '\0'), 0, false,
         badMagic},
        {"empty file", "", 0, false, tooShort},
        {"shorter than the identification", ElfHeader(52, 15), 0, false, tooShort},
        {"identification only", ElfHeader(52, 16), 0, false, tooShort},
        {"one byte short of the header", ElfHeader(52, 51), 0, false, tooShort},
        {"type code 1", ElfHeader(), 1, false, refused},
        {"type code 3", ElfHeader(), 3, false, refused},
        {"negative type code", ElfHeader(), -1, false, refused},
    };
    ScopedWorkDir dir;
    WriteBytes("good.elf", ElfHeader());
    for (const Row& row : rows) {
        // Each load follows a successful one: a failure must clear the flag again.
        ASSERT_TRUE(CapturedLoad("good.elf", 0).ok);
        WriteBytes("case.elf", row.bytes);
        const LoadResult load = CapturedLoad("case.elf", row.type);
        EXPECT_EQ(load.ok, row.ok) << row.name;
        EXPECT_EQ(load.lines, Opening("case.elf", row.lines)) << row.name;
    }
}

TEST(LoaderElf, UnopenablePathPrintsOnlyItsOpeningLine) {
    ScopedWorkDir dir;
    WriteBytes("good.elf", ElfHeader());
    // Longer than any line buffer: the line shows the whole path.
    const std::string longPath = std::string(3000, 'p') + "/game.elf";
    // The list holds plain pointers, one of them into longPath, which outlives the loop; each is
    // copied into a new string.
    for (const std::string path : {"missing.elf", longPath.c_str()}) {
        ASSERT_TRUE(CapturedLoad("good.elf", 0).ok);
        const LoadResult load = CapturedLoad(path, 0);
        EXPECT_FALSE(load.ok);
        // Unlike the refused files above, a path that cannot be opened gets no kRefused line.
        EXPECT_EQ(load.lines, Strings{"EVENT : Opening: " + path});
    }
}

#ifndef _WIN32
// A FIFO that no program writes is no file either, refused at once (the alarm ends
// a load that waits on it).
TEST(LoaderElf, FifoIsNoFileAndIsNotWaitedOn) {
    ScopedWorkDir dir;
    ASSERT_EQ(mkfifo("game.pbp", 0600), 0);
    // SIGALRM by default ends the whole test program, so a blocked load cannot hang it for more
    // than 20 seconds.
    alarm(20);
    const LoadResult load = CapturedLoad("game.pbp", 2);
    // Cancels the pending alarm, which would otherwise kill whichever test runs when it goes off.
    alarm(0);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.lines, Strings{"EVENT : Opening: game.pbp"});
}
#endif

TEST(LoaderElf, FolderIsNoFile) {
    ScopedWorkDir dir;
    fs::create_directory("folder.elf");
    const LoadResult load = CapturedLoad("folder.elf", 0);
    EXPECT_FALSE(load.ok);
    // Only the first line is compared; the test accepts whatever the load prints after it.
    EXPECT_EQ(load.lines.front(), "EVENT : Opening: folder.elf");
}

}  // namespace
