// Loading PBP containers: exact unpacking, the nested load of PSP.ELF and refused
// layouts.
#include <gtest/gtest.h>

#include "container.h"
#include "core/loader.h"

namespace {

using Members = std::array<std::string, 8>;

// The output expected from the nested load of a sound PSP.ELF. The test with executables that are
// no ELF builds its own shorter list instead.
const Strings kNested = Opening(kUnpackedElf, kElfLines);

// Gives the names in index order, which is the order in which the load must report the members it
// unpacks.
Strings Present(const Members& members) {
    Strings names;
    for (int i = 0; i < 8; ++i)
        if (!members[i].empty()) names.push_back(kMemberNames[i]);
    return names;
}

// Sizes of every remainder modulo 4, so a copy in 4-byte units would show.
Members UnevenMembers() {
    Members m;
    // The 0 is only a placeholder: slot 6 is overwritten below with an ELF of 65 bytes, a 52-byte
    // header and 13 more.
    const std::size_t sizes[8] = {5, 1, 2, 3, 7, 9, 0, 6};
    for (int i = 0; i < 8; ++i) m[i] = Pattern(sizes[i], i);
    m[6] = ElfHeader(52, 52 + 13);
    return m;
}

// Reads from the current directory, so it must run while the test's ScopedWorkDir is alive. An
// empty string in members means that the file must not exist at all; an empty file would fail.
void ExpectUnpacked(const Members& members, const std::string& why) {
    for (int i = 0; i < 8; ++i) {
        const auto bytes = ReadBytes(kMemberNames[i]);
        if (members[i].empty()) {
            EXPECT_FALSE(bytes) << kMemberNames[i] << " written for an absent member, " << why;
        } else {
            EXPECT_EQ(bytes, members[i]) << kMemberNames[i] << ", " << why;
        }
    }
}

TEST(LoaderPbp, EightMembersUnpackExactlyAndTheExecutableLoads) {
    ScopedWorkDir dir;
    const Members members = UnevenMembers();
    WriteBytes("game.pbp", Container(members));
    const LoadResult load = CapturedLoad("game.pbp", 2);
    EXPECT_TRUE(load.ok);
    EXPECT_EQ(load.lines, UnpackLines("game.pbp", Present(members), kNested));
    ExpectUnpacked(members, "uneven sizes");
    // The nested ELF load gave the container's load back its own type and file.
    EXPECT_EQ(FileType, 2);
    // The value passed to ElfHeader, so the header was read from the unpacked member.
    EXPECT_EQ(ELFInfo.phoff, 52u);
    EXPECT_EQ(PBPInfo.ident, 0x50425000u);
    // The header takes 40 bytes, so the members start at 40, 45, 46, 48, 51, 58, 67 and 132, and
    // the file ends at 138. A size is the distance to the next offset: 45 - 40 = 5 here, 132 - 67
    // = 65 for the executable.
    EXPECT_EQ(PBPInfo.offsetparam, 40u);
    EXPECT_EQ(PBPInfo.sizeparam, 5u);
    EXPECT_EQ(PBPInfo.sizepsp, 65u);
    // No offset follows the last member, so its size runs to the end of the file: 138 - 132 = 6.
    EXPECT_EQ(PBPInfo.sizepsar, 6u);
}

TEST(LoaderPbp, OnlyPresentMembersAreWritten) {
    Members onlyExe{};
    onlyExe[6] = ElfHeader();
    Members gaps = UnevenMembers();
    // Leaves gaps at the start, in the middle and at the end of the layout.
    gaps[0] = gaps[2] = gaps[7] = "";
    for (const Members& members : {onlyExe, gaps}) {
        // A new folder for each pass, so a file found there comes from that pass's load.
        ScopedWorkDir dir;
        WriteBytes("game.pbp", Container(members));
        const LoadResult load = CapturedLoad("game.pbp", 2);
        EXPECT_TRUE(load.ok);
        EXPECT_EQ(load.lines, UnpackLines("game.pbp", Present(members), kNested));
        ExpectUnpacked(members, "absent members");
    }
}

TEST(LoaderPbp, ExecutableThatIsNoElfStillCompletesTheContainer) {
    for (const std::string exe :
         {"~PSP and more bytes than an ELF header would need to be..", "abc"}) {
        ScopedWorkDir dir;
        Members members = UnevenMembers();
        members[6] = exe;
        WriteBytes("game.pbp", Container(members));
        const LoadResult load = CapturedLoad("game.pbp", 2);
        EXPECT_TRUE(load.ok) << exe;
        // "abc" is shorter than the 52-byte header, so the nested load stops after its first line.
        // The other text has 57 bytes: a header can be read from it and is refused only
        // afterwards. Neither refusal makes the container's own load fail.
        const Strings nested = exe.size() < 52
                                   ? Opening(kUnpackedElf, {kElfLines[0], kRefused})
                                   : Opening(kUnpackedElf, {kElfLines[0], kElfLines[1], kRefused});
        EXPECT_EQ(load.lines, UnpackLines("game.pbp", Present(members), nested)) << exe;
        ExpectUnpacked(members, exe);
    }
}

TEST(LoaderPbp, MalformedContainersAreRefusedAndNothingIsUnpacked) {
    const std::string good = Container(UnevenMembers());
    // Copies the good container and changes a single entry of the offset table, which starts at
    // byte 8 with 4 bytes per member. The rest stays valid, so a refusal can only come from that
    // entry.
    auto withOffset = [&](int member, std::uint32_t offset) {
        std::string bytes = good;
        PutLe32(bytes, 8 + 4 * member, offset);
        return bytes;
    };
    const auto size = static_cast<std::uint32_t>(good.size());
    // Expected when all 40 header bytes can be read and the layout is then refused; shortHeader is
    // for files that end before that.
    const Strings afterHeader = {"EVENT : Preparing PBP-File",
                                 "EVENT : Successfully read PBP-Header", kRefused};
    const Strings shortHeader = {"EVENT : Preparing PBP-File", kRefused};
    // The changed offsets play against the good layout: 132 for the executable equals the
    // archive's start and leaves it 0 bytes, 47 for member 1 passes member 2's 46, and 40 for the
    // archive lies before the executable's 67.
    struct Row {
        const char* name;
        std::string bytes;
        Strings lines;
        std::uint64_t length = 0;  // the file grown to this length, if not 0
    } rows[] = {
        {"empty file", "", shortHeader},
        {"one byte short of the header", good.substr(0, 39), shortHeader},
        {"header only", good.substr(0, 40), afterHeader},
        {"wrong magic", "\x01" + good.substr(1), afterHeader},
        {"an ELF file", ElfHeader(52, 100), afterHeader},
        {"no executable", withOffset(6, 40 + 5 + 1 + 2 + 3 + 7 + 9 + 65), afterHeader},
        {"offsets not ascending", withOffset(1, 47), afterHeader},
        {"executable ends before it starts", withOffset(7, 40), afterHeader},
        {"last offset beyond the end", withOffset(7, size + 1), afterHeader},
        {"last offset near 4 GiB", withOffset(7, 0xFFFFFFFF), afterHeader},
        {"first offset above all others", withOffset(0, 0xFFFFFFF0), afterHeader},
        // Sparse: the offsets are sound, but the archive's size wraps in 32 bits.
        {"4 GiB and more", good, afterHeader, (std::uint64_t{1} << 32) + good.size()},
    };
    for (const Row& row : rows) {
        ScopedWorkDir dir;
        WriteBytes("bad.pbp", row.bytes);
        // The length becomes 2^32 + 138, so the archive would have 2^32 + 6 bytes, which is 6 in
        // 32 bits and looks just like the good container.
        if (row.length) fs::resize_file("bad.pbp", row.length);
        const LoadResult load = CapturedLoad("bad.pbp", 2);
        EXPECT_FALSE(load.ok) << row.name;
        Strings lines = row.lines;
        lines.insert(lines.begin(), "EVENT : Opening: bad.pbp");
        EXPECT_EQ(load.lines, lines) << row.name;
        // The container must be the folder's sole entry, so a leftover temporary file fails here
        // too.
        EXPECT_EQ(dir.Entries(), Strings{"bad.pbp"}) << row.name;
    }
}

TEST(LoaderPbp, ContainerEndingAtItsLastOffsetHasNoArchive) {
    ScopedWorkDir dir;
    Members members = UnevenMembers();
    // The last offset now equals the file's length, 132. That is the highest one accepted: one
    // byte beyond the end is refused in the test above.
    members[7] = "";
    WriteBytes("game.pbp", Container(members));
    EXPECT_TRUE(CapturedLoad("game.pbp", 2).ok);
    EXPECT_EQ(PBPInfo.sizepsar, 0u);
    ExpectUnpacked(members, "no PSAR.DATA");
}

TEST(LoaderPbp, SecondContainerReplacesTheFirstOnesMembers) {
    ScopedWorkDir dir;
    const Members first = UnevenMembers();
    Members second{};
    second[0] = "P";  // shorter than the first one's: the old file must be cut
    // 60 bytes against the first one's 65, so this file must get shorter as well.
    second[6] = ElfHeader(0, 60);
    WriteBytes("first.pbp", Container(first));
    WriteBytes("second.pbp", Container(second));
    ASSERT_TRUE(CapturedLoad("first.pbp", 2).ok);
    ASSERT_TRUE(CapturedLoad("second.pbp", 2).ok);
    // Members absent from the second container keep the first one's files; only PARAM.SFO and
    // PSP.ELF change.
    Members expect = first;
    expect[0] = second[0];
    expect[6] = second[6];
    ExpectUnpacked(expect, "after the second container");
}

}  // namespace
