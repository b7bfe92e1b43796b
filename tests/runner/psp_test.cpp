// varnek-run on PSP programs: the fixtures end to end, each with its game folder copied
// to a temporary root, and the PSP mode's options.
#include <algorithm>
#include <filesystem>

#include "hle/services.h"
#include "runner_support.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = VARNEK_FIXTURES_DIR;

// The fixture's program as EBOOT.PBP in a new root with a copy of its game folder.
std::string GameRoot(const std::string& Name) {
    const fs::path root = TempPath("-" + Name);
    fs::create_directories(root);
    fs::copy_file(kFixtures / "pbp" / (Name + ".pbp"), root / "EBOOT.PBP");
    if (fs::exists(kFixtures / "games" / Name))
        fs::copy(kFixtures / "games" / Name, root, fs::copy_options::recursive);
    for (auto& e : fs::recursive_directory_iterator(root))
        fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
    return root.string();
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    bool Lit(int x, int y) const {
        const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return p[0] + p[1] + p[2] > 3 * 128;
    }
};

Picture ReadPng(const std::string& Path) {
    Picture p;
    int channels = 0;
    unsigned char* data = stbi_load(Path.c_str(), &p.width, &p.height, &channels, 4);
    if (data) {
        p.rgba.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 4);
        stbi_image_free(data);
    }
    return p;
}

class PspFixtures : public testing::Test {
   protected:
    void SetUp() override {
        if (!fs::exists(kFixtures / "pbp" / "asm-example.pbp")) GTEST_SKIP() << "no fixtures";
    }
};

// The module runs to its "Hello World!" frame: white text on black, at the top left.
TEST_F(PspFixtures, AsmExampleDrawsHelloWorld) {
    const std::string root = GameRoot("asm-example");
    const std::string shot = root + "/shot.png", out = root + "/out.txt";
    const RunResult r = RunTool("--frames 30 --json --stdout " + Quoted(out) + " --screenshot " +
                                Quoted(shot) + " " + Quoted(root + "/EBOOT.PBP"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(JsonField(r.out, "end"), "frames") << r.out;
    EXPECT_EQ(JsonField(r.out, "frames"), "30");
    const Picture p = ReadPng(shot);
    ASSERT_EQ(p.width, 480);
    ASSERT_EQ(p.height, 272);
    int lit = 0, litOutside = 0;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x)
            if (p.Lit(x, y)) ++(y < 10 && x < 100 ? lit : litOutside);
    EXPECT_GT(lit, 60) << "the text's pixels";
    EXPECT_EQ(litOutside, 0);
}

// A program that never yields ends at the time-out; every N-th frame is a picture.
TEST_F(PspFixtures, TimeOutAndPicturesOfFrames) {
    const std::string root = GameRoot("asm-example");
    const RunResult spin = RunTool("--timeout 0.3 --json " + Quoted(root + "/EBOOT.PBP"));
    EXPECT_EQ(spin.code, 3) << spin.err;
    EXPECT_EQ(JsonField(spin.err, "end"), "timeout") << spin.err;
    const std::string frames = root + "/frames";
    const RunResult every = RunTool("--frames 30 --screenshot-every 10 " + Quoted(frames) + " " +
                                    Quoted(root + "/EBOOT.PBP"));
    ASSERT_EQ(every.code, 0) << every.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(frames))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-000010.png", "frame-000020.png",
                                               "frame-000030.png"}));
    EXPECT_EQ(ReadPng(frames + "/frame-000030.png").width, 480);
}

// GDB on a PSP program: it is given the program's symbols, an import stub named after
// its service; a breakpoint in its placed code stops the run there; a continue
// without it runs on to --frames.
TEST_F(PspFixtures, GdbStopsAtABreakpoint) {
    if (std::system("command -v gdb-multiarch >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no gdb-multiarch";
    const std::string root = GameRoot("asm-example");
    const std::string err = root + "/run.err", gdbOut = root + "/gdb.out";
    // The program's drawing loop, which it runs every frame.
    const std::string at = "0x08804358";
    // Its import stub of sceDisplaySetMode, which GDB names after the service.
    const std::string stub = "0x0880fa18";
    const std::string engine = TestEngine().empty() ? "" : "--engine " + TestEngine() + " ";
    const std::string script =
        "'" + std::string(VARNEK_RUN) + "' " + engine + "--gdb 0 --gdb-wait 20 --frames 20 " +
        Quoted(root + "/EBOOT.PBP") + " >/dev/null 2>" + Quoted(err) +
        " & runner=$!; "
        "for i in $(seq 200); do port=$(sed -n 's/.*127.0.0.1:\\([0-9]*\\).*/\\1/p' " +
        Quoted(err) +
        "); [ -n \"$port\" ] && break; sleep 0.05; done; "
        "timeout 60 gdb-multiarch -batch -ex 'set architecture mips' -ex 'set endian little' "
        "-ex \"target remote 127.0.0.1:$port\" -ex 'info symbol " +
        stub + "' -ex 'x/2i " + stub + "' -ex 'break *" + at +
        "' -ex continue -ex 'info registers pc' "
        "-ex delete -ex continue >" +
        Quoted(gdbOut) + " 2>&1; wait $runner";
    const std::string file = root + "/session.sh";
    std::ofstream(file) << script << "\n";
    const int status = std::system(("bash " + Quoted(file)).c_str());
    const std::string out = ReadText(gdbOut);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << ReadText(err);
    EXPECT_NE(out.find("Breakpoint 1, " + at), std::string::npos) << out;
    EXPECT_NE(out.find("pc: " + std::string("0x8804358")), std::string::npos) << out;
    EXPECT_NE(out.find("sceDisplay::sceDisplaySetMode in section .text"), std::string::npos) << out;
    EXPECT_NE(out.find("<sceDisplay::sceDisplaySetMode+4>:\tsyscall"), std::string::npos) << out;
}

// A state saved after 10 frames goes on to the same frame and the same count of
// instructions as one run of 30: threads, clock and objects are in the state.
TEST_F(PspFixtures, SavedStateGoesOnWhereItStopped) {
    const std::string root = GameRoot("asm-example");
    const std::string state = root + "/s.state", resumed = root + "/resumed.png",
                      direct = root + "/direct.png";
    const RunResult first = RunTool("--frames 10 --json --save-state " + Quoted(state) + " " +
                                    Quoted(root + "/EBOOT.PBP"));
    ASSERT_EQ(first.code, 0) << first.err;
    const RunResult second = RunTool("--frames 20 --json --load-state " + Quoted(state) +
                                     " --screenshot " + Quoted(resumed));
    ASSERT_EQ(second.code, 0) << second.err;
    const RunResult whole = RunTool("--frames 30 --json --screenshot " + Quoted(direct) + " " +
                                    Quoted(root + "/EBOOT.PBP"));
    ASSERT_EQ(whole.code, 0) << whole.err;
    EXPECT_EQ(std::stoull(JsonField(first.err, "instructions")) +
                  std::stoull(JsonField(second.err, "instructions")),
              std::stoull(JsonField(whole.err, "instructions")));
    EXPECT_EQ(ReadText(resumed), ReadText(direct));
}

// The first call of the graphics engine's that the table lacks, as the run's line names
// it: the program called nothing else that is missing before it.
std::string FirstMissingGeCall() {
    for (const char* name : {"sceGeSetCallback", "sceGeListEnQueue"})
        if (!FindService("sceGe_user", NidOf(name))) {
            char nid[16];
            std::snprintf(nid, sizeof nid, "0x%08X", NidOf(name));
            return std::string("unimplemented service: sceGe_user ") + nid + " " + name;
        }
    return "";
}

// Both draw through the graphics engine: bullet-powered prints its assets/test.txt,
// skate-or-dice shows its menu at the bottom left; at --frames their exit callbacks
// end them. Without the engine's list calls they stop at the first one, naming it,
// having called nothing else that is missing.
TEST_F(PspFixtures, GamesRunToTheirScreens) {
    for (const char* game : {"bullet-powered", "skate-or-dice"}) {
        SCOPED_TRACE(game);
        const std::string root = GameRoot(game);
        const std::string shot = root + "/shot.png";
        const RunResult r =
            RunTool("--frames 120 --json --stdout " + Quoted(root + "/out.txt") + " --screenshot " +
                    Quoted(shot) + " " + Quoted(root + "/EBOOT.PBP"));
        const std::string missing = FirstMissingGeCall();
        if (!missing.empty()) {
            EXPECT_EQ(r.code, 6) << r.err;
            EXPECT_EQ(JsonField(r.out, "end"), "unimplemented-service") << r.out;
            EXPECT_EQ(JsonField(r.out, "line"), missing);
            continue;
        }
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(JsonField(r.out, "end"), "exit") << r.out;
        const Picture p = ReadPng(shot);
        ASSERT_EQ(p.width, 480);
        if (std::string(game) == "bullet-powered") {
            EXPECT_NE(ReadText(root + "/out.txt").find("Hello there!!"), std::string::npos);
        } else {
            int menu = 0, above = 0;
            for (int y = 0; y < 272; ++y)
                for (int x = 0; x < 480; ++x) {
                    const unsigned char* px = &p.rgba[(static_cast<std::size_t>(y) * 480 + x) * 4];
                    if (px[0] + px[1] + px[2] > 200) ++(y >= 225 && x < 210 ? menu : above);
                }
            EXPECT_GT(menu, 300) << "the menu's text";
            EXPECT_EQ(above, 0);
        }
    }
}

// Bad values of the PSP mode's options are refused with a line; the listing of the
// services has its fixed form.
TEST(PspOptions, RefusedAndListed) {
    const std::string program = kFixtures / "pbp" / "asm-example.pbp";
    const std::string script = TempPath(".input");
    std::ofstream(script) << "10 CROSS\n5 START\n";
    const struct {
        const char* args;
        const char* says;
    } rows[] = {
        {"--date 2026-13-01", "--date"},
        {"--frames 0", "--frames"},
        {"--input /nonexistent/script", "input script"},
        {"--root /nonexistent/folder", "--root"},
        {"--dump-lists first lists.txt", "--dump-lists"},
    };
    for (const auto& r : rows) {
        const RunResult run = RunTool(std::string(r.args) + " " + Quoted(program));
        EXPECT_EQ(run.code, 2) << r.args;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << r.args << ": " << run.err;
    }
    if (fs::exists(program)) {
        const RunResult bad = RunTool("--input " + Quoted(script) + " " + Quoted(program));
        EXPECT_EQ(bad.code, 2);
        EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
    }
    const RunResult list = RunTool("--list-services");
    EXPECT_EQ(list.code, 0);
    std::istringstream lines(list.out);
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        std::istringstream words(line);
        std::string library, nid, name;
        words >> library >> nid >> name;
        EXPECT_EQ(line, library + " " + nid + " " + name);
        EXPECT_EQ(nid.size(), 10u) << line;
    }
    EXPECT_GT(n, 60);
}

}  // namespace
