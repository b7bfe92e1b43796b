// Real containers from public homebrew: every member unpacked byte for byte
// (against the published SHA-256 digests) and every console line.
#include <gtest/gtest.h>

#include "container.h"
#include "core/loader.h"
#include "sha256.h"
#include "skip.h"

namespace {

// Unpacks known containers into an empty folder and checks the files, the console lines and the
// header records against a table. An entry gives the container's own digest, two ELF header values
// and its eight members, where size 0 marks an absent one. The container is hashed before it is
// loaded, so a changed input is not mistaken for an unpacking error. The load then writes the
// members and goes on to open the unpacked ELF, which is why both PBPInfo and ELFInfo are checked
// afterwards.
struct FixtureMember {
    const char* name;
    std::uint32_t size;  // 0: absent
    // Empty for an absent member, whose digest is never compared.
    const char* sha256;
};

struct Fixture {
    const char* file;
    const char* sha256;
    std::uint32_t elfEntry;
    // Signed to match the header record: 0xFFA0 is stored as -96, and the table needs the cast
    // because braces do not allow the narrowing.
    std::int16_t elfType;
    // The order matters: it gives the expected order of the unpacking lines and must match the
    // sizes array in the test, which is compared by index.
    FixtureMember members[8];
};

// Between them the entries cover a container with just two members present and one with six, so
// both runs of absent members and gaps between present ones are exercised. A new entry must list
// all eight members, absent ones included.
const Fixture kFixtures[] = {
    {"asm-example.pbp",
     "09f2770649cb8fcf89137727dc212d623f35a7dc5c97eccf61da4c254cade721",
     0x000000B0,
     static_cast<std::int16_t>(0xFFA0),
     {{"PARAM.SFO", 408, "e8f1cacd766061abb314422c1e6bf7891af755f225e847f9c8dd9f8ccd1ad809"},
      {"ICON0.PNG", 0, ""},
      {"ICON1.PMF", 0, ""},
      {"UNKNOWN.PNG", 0, ""},
      {"PIC1.PNG", 0, ""},
      {"SND0.AT3", 0, ""},
      {"PSP.ELF", 67366, "d92bbddc3febbad441fe76622399b003cb21a0e30810dbc2c2583375182b8ddb"},
      {"PSAR.DATA", 0, ""}}},
    {"skate-or-dice.pbp",
     "62785b51f7e6dc37a458161fdfc89347c505d3b7f4a5a4e7b387791dbbf272d2",
     0x0890003C,
     2,
     {{"PARAM.SFO", 408, "15c613450d7da84b2e256496cd811c22fa7c0851a667e438a24279e230f27d8c"},
      {"ICON0.PNG", 10894, "98375a0493a0fb0b9ffbef23cf33bdae93030c1fc03db5908fdc2080eaf706cd"},
      {"ICON1.PMF", 0, ""},
      {"UNKNOWN.PNG", 0, ""},
      {"PIC1.PNG", 128173, "b1a6833b0b3b178a0155deab5ba0e77e466684f4607db934d4c56124cf10b6a0"},
      {"SND0.AT3", 0, ""},
      {"PSP.ELF", 282208, "0e691033898dbd3c4aad29c1403266cc1c38dbd151189bc387cfc2ced376eb2f"},
      {"PSAR.DATA", 0, ""}}},
    {"bullet-powered.pbp",
     "15902f020ffdda8ebf9b105ed1e58065c6a8d4690ef1919058575e24cc7abf66",
     0x088040DC,
     2,
     {{"PARAM.SFO", 340, "f658f344d25f96eb6064ac70acada6fb2067dbba79142efc200dbe0b192ff995"},
      {"ICON0.PNG", 5545, "0366a2b380f9e884058ac1e66c8af5831d27c387dcf5f22bf2099c2ff375cbe9"},
      {"ICON1.PMF", 0, ""},
      {"UNKNOWN.PNG", 7572, "92ecae0f250fb854c6f3aa38cb1e4f31c494805ed39084dc9fd2256702c2a6bd"},
      {"PIC1.PNG", 46144, "8092362c23145164ae29620f8342a7400ce041b2a7adeac3db5e2949d6462b05"},
      {"SND0.AT3", 90324, "0ebcadcf30f8112a5fbb83e79e5525650f93831dee0f86b4cd8d660d5828d907"},
      {"PSP.ELF", 1205484, "521b3f8c11350e8e9b214ac78e52c4cee2cda4370e07a824ea04a6a5c19636d1"},
      {"PSAR.DATA", 0, ""}}},
};

TEST(LoaderFixtures, RealContainersUnpackByteForByte) {
    // Absolute, since the load runs in a working folder of its own.
    const fs::path folder = fs::absolute(fs::path(VARNEK_FIXTURES_DIR) / "pbp");
    // A missing folder goes to the skip-or-fail macro, but a single missing container inside it
    // fails the test at the ASSERT below.
    if (!fs::is_directory(folder))
        VARNEK_SKIP_OR_FAIL("no fixtures folder " + folder.string() +
                            ": real containers unpacked byte for byte are not checked");
    for (const Fixture& fixture : kFixtures) {
        SCOPED_TRACE(fixture.file);
        const std::string path = (folder / fixture.file).string();
        const auto container = ReadBytes(path);
        ASSERT_TRUE(container) << path;
        ASSERT_EQ(Sha256(*container), fixture.sha256) << "the fixture itself has changed";

        // Created anew for each container, so files from the previous one cannot satisfy the
        // checks or show up as extra entries.
        ScopedWorkDir dir;
        // Type code 2 selects the container path; the ELF tests use 0.
        const LoadResult load = CapturedLoad(path, 2);
        EXPECT_TRUE(load.ok);

        // Collected in member order, because the console lines are expected in that order.
        Strings written;
        for (const FixtureMember& member : fixture.members)
            if (member.size != 0) written.push_back(member.name);
        EXPECT_EQ(load.lines, UnpackLines(path, written, Opening(kUnpackedElf, kElfLines)));

        // Sorting has to wait until the lines above are checked, since it destroys the member
        // order. The folder comparison then also catches a file written for an absent member.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(dir.Entries(), written);
        for (const FixtureMember& member : fixture.members) {
            if (member.size == 0) continue;
            // The name is relative, so this reads the file just unpacked into the working folder.
            const auto bytes = ReadBytes(member.name);
            ASSERT_TRUE(bytes) << member.name;
            EXPECT_EQ(bytes->size(), member.size) << member.name;
            EXPECT_EQ(Sha256(*bytes), member.sha256) << member.name;
        }
        // Absent members are compared here too and must have a recorded size of 0.
        const uint sizes[8] = {PBPInfo.sizeparam,  PBPInfo.sizeicon0, PBPInfo.sizeicon1,
                               PBPInfo.sizeuknpng, PBPInfo.sizepic1,  PBPInfo.sizesnd0,
                               PBPInfo.sizepsp,    PBPInfo.sizepsar};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(sizes[i], fixture.members[i].size) << fixture.members[i].name;
        EXPECT_EQ(PBPInfo.version, 0x00010000u);
        // 0x34 is 52, the size of the ELF header, so the program headers follow it directly.
        EXPECT_EQ(ELFInfo.phoff, 0x34u);
        EXPECT_EQ(ELFInfo.entry, fixture.elfEntry);
        EXPECT_EQ(ELFInfo.type, fixture.elfType);
        // 8 is the ELF machine number for MIPS.
        EXPECT_EQ(ELFInfo.machine, 8);
    }
}

}  // namespace
