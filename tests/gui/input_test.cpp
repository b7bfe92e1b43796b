/*
 * Drives the window logic through its event handlers without a real window, checking both the
 * Effects a handler returns and the shared view state it leaves behind. Handlers only describe
 * their repaints, so tests that depend on what a paint records, such as the scroll boxes, call
 * Paint or Apply between events. The later tests hand the Effects to CarryOut with a platform that
 * logs its calls, which lets the order of platform calls and printed lines be compared as one
 * text. View state is global: the fixture resets it before each test, but steps within a test
 * build on each other.
 */
#include <cstdint>
#include <limits>

#include "gui_support.h"

namespace {

class InputTest : public WindowTest {
   protected:
    // A window at 812 x 426, extended, painted once: the scroll boxes are recorded.
    void Open812() {
        // The layout has to precede the paint, because the hold tests press at fixed points that
        // fit the boxes of this client size.
        SetUpCoordinates(812, 426);
        Paint();
    }
};

// Leaves the other effects at their defaults, so a test adds just what it expects besides the
// lines.
Effects Events(std::vector<std::string> lines) {
    Effects e;
    e.events = std::move(lines);
    return e;
}

// Both ask for a part of the window without erasing; they differ in the last field, which decides
// whether Apply runs a paint.
Repaint Now(Rect r) { return Repaint{false, r, false, true}; }
Repaint Later(Rect r) { return Repaint{false, r, false, false}; }

TEST_F(InputTest, Keys) {
    Effects about, start, pause;
    about.showAbout = true;
    start.call = FacadeCall::Start;
    pause.call = FacadeCall::Pause;
    const struct {
        int key;
        Effects expected;
    } cases[] = {
        {KeyF1, about}, {KeyF9, start}, {KeyF11, pause}, {KeyF7, {}},
        {KeyF10, {}},   {0x41, {}},     {0, {}},         {-1, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(OnKeyDown(c.key), c.expected) << "key " << c.key;
    // None of the keys above may have switched the view; F12 has its own test.
    EXPECT_TRUE(ExtendedView);
}

TEST_F(InputTest, F12SwitchesTheViewAndRepaintsEverythingAtOnce) {
    SetUpCoordinates(812, 426);
    Effects normal = Events({"Switched to normal view."});
    normal.repaints = {Repaint{true, {}, true, true}};
    EXPECT_EQ(OnKeyDown(KeyF12), normal);
    EXPECT_FALSE(ExtendedView);
    // The 480 x 272 display is centred in the normal view: (812 - 480) / 2 = 166 and (426 - 272) /
    // 2 = 77.
    EXPECT_EQ(RDisplay, (Rect{166, 77, 646, 349}));

    Effects extended = Events({"Switched to extended view."});
    extended.repaints = normal.repaints;
    EXPECT_EQ(OnKeyDown(KeyF12), extended);
    EXPECT_TRUE(ExtendedView);
    // Same 480 x 272 size, now moved right to end 10 pixels before the client edge, which leaves
    // room for the panes.
    EXPECT_EQ(RDisplay, (Rect{322, 60, 802, 332}));
}

TEST_F(InputTest, Commands) {
    Effects open, quit, start, pause, about;
    open.showOpenDialog = true;
    // Quit closes down like the close box, without its line.
    quit.stopTimers = quit.releaseResources = quit.endLoop = true;
    start.call = FacadeCall::Start;
    pause.call = FacadeCall::Pause;
    about.showAbout = true;
    // Commands without an action and unknown numbers must give empty Effects, and so must a
    // working command whose source is not 0.
    const struct {
        int source, command;
        Effects expected;
    } cases[] = {
        {0, CmdOpenRom, open},   {0, CmdQuit, quit},      {0, CmdStart, start},
        {0, CmdPause, pause},    {0, CmdAbout, about},    {0, CmdStop, {}},
        {0, CmdStepForward, {}}, {0, CmdBreakpoints, {}}, {0, CmdRemoveBreakpoints, {}},
        {0, CmdWeb, {}},         {0, 3001, {}},           {1, CmdStart, {}},  // not from the menu
        {1, CmdQuit, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnCommand(c.source, c.command), c.expected)
            << "source " << c.source << " command " << c.command;
}

TEST_F(InputTest, CreateAndClose) {
    Effects created = Events({"Emulator window has been created."});
    created.acquireResources = created.startTimers = true;
    EXPECT_EQ(OnCreate(784, 561), created);
    // Creation lays the window out by itself, with no size event needed first.
    EXPECT_EQ(RClientArea, (Rect{0, 0, 784, 561}));

    Effects closed = Events({"Emulator window has been closed."});
    closed.stopTimers = closed.releaseResources = closed.endLoop = true;
    EXPECT_EQ(OnClose(), closed);
}

TEST_F(InputTest, MinimumSizeRule) {
    Effects tiny = Events({"Hey! Don't try to size me so tiny!"});
    tiny.enforceMinimumSize = true;
    // 800 x 400 is the smallest size accepted and each dimension counts alone, so 799 x 400 and
    // 800 x 399 both fail. A minimised window reports 0 x 0 and must be exempt.
    const struct {
        int kind, w, h;
        Effects expected;
    } cases[] = {
        {SizeRestored, 800, 400, {}},    {SizeRestored, 799, 400, tiny},
        {SizeRestored, 800, 399, tiny},  {SizeRestored, 784, 541, tiny},
        {SizeMaximized, 1280, 1000, {}}, {SizeMinimized, 0, 0, {}},
    };
    for (const auto& c : cases) {
        // A nonzero start makes the reset to 0 visible in every case.
        RegistersPos = 7;
        EXPECT_EQ(OnSize(c.kind, c.w, c.h), c.expected) << c.w << " x " << c.h;
        // Every size change lays out again and scrolls the register pane back.
        EXPECT_EQ(RClientArea, (Rect{0, 0, c.w, c.h}));
        EXPECT_EQ(RegistersPos, 0);
    }
}

TEST_F(InputTest, ToolBarHitAreasIncludeBothEdges) {
    // Horizontally the buttons cover 5 to 55, 60 to 110 and 115 to 165, ends included, and
    // vertically 5 to 55. Points in the gaps, negative ones and ones far to the right hit nothing.
    const struct {
        int x, y, button;
    } cases[] = {
        {5, 5, 1},  {55, 55, 1},  {30, 30, 1},  {4, 30, 0},   {56, 30, 0},    {59, 30, 0},
        {60, 5, 2}, {110, 55, 2}, {111, 30, 0}, {115, 30, 3}, {165, 55, 3},   {166, 30, 0},
        {30, 4, 0}, {30, 56, 0},  {200, 30, 0}, {-60, -5, 0}, {65540, 30, 0},
    };
    for (const auto& c : cases) {
        // Without the reset, a hover or press left by the previous case could hide a miss in this
        // one.
        ResetView();
        OnMouseMove(c.x, c.y);
        EXPECT_EQ(OverButton, c.button) << c.x << ", " << c.y;
        const Effects e = OnLButtonDown(c.x, c.y);
        EXPECT_EQ(ClickButton, c.button) << c.x << ", " << c.y;
        EXPECT_EQ(e.capture, c.button ? Capture::Take : Capture::Keep) << c.x << ", " << c.y;
    }
}

TEST_F(InputTest, HoverSequence) {
    // The steps run on one state, so their order matters. Leaving a button's previous hover state
    // asks for a later repaint, and being over a button asks for one at once; a move within Play
    // therefore gives both, and a move from gap to gap gives neither.
    const struct {
        int x, y;
        std::vector<Repaint> repaints;
        int over;
    } steps[] = {
        {200, 200, {}, 0},                  // nowhere
        {30, 30, {Now(tb)}, 1},             // onto Play
        {31, 30, {Later(tb), Now(tb)}, 1},  // within Play
        {80, 30, {Later(tb), Now(tb)}, 2},  // onto Pause
        {57, 30, {Later(tb)}, 0},           // between buttons: painted later
        {58, 30, {}, 0},
    };
    for (const auto& s : steps) {
        const Effects e = OnMouseMove(s.x, s.y);
        EXPECT_EQ(e.repaints, s.repaints) << s.x << ", " << s.y;
        EXPECT_EQ(OverButton, s.over) << s.x << ", " << s.y;
    }
    OnMouseMove(130, 30);
    EXPECT_EQ(OnMouseLeave().repaints, std::vector<Repaint>{Later(tb)});
    EXPECT_EQ(OverButton, 0);
    // The first leave already cleared the hover, so a second one has nothing to repaint.
    EXPECT_EQ(OnMouseLeave(), Effects{});
}

TEST_F(InputTest, PressSequenceOnPause) {
    Effects down;
    down.repaints = {Now(tb)};
    down.capture = Capture::Take;
    EXPECT_EQ(OnLButtonDown(80, 30), down);
    EXPECT_EQ(ClickButton, 2);
    OnMouseMove(30, 30);  // onto Play: the pressed button still wins
    DrawList list;
    GDIPaintToolBar(list);
    // The pressed Pause bitmap is drawn at (61, 6), one pixel right of and below its hit area's
    // corner at (60, 5), while Play keeps its plain bitmap although the pointer is over it.
    ExpectList(list, {Bmp(5, 5, BitmapId::PlayI), Bmp(61, 6, BitmapId::PauseA),
                      Bmp(115, 5, BitmapId::StopI)});

    Effects up;
    up.repaints = {Now(tb)};
    up.capture = Capture::Release;
    EXPECT_EQ(OnLButtonUp(-20, 900), up);  // released outside, seen through the capture
    EXPECT_EQ(ClickButton, 0);
    // The release ends the press but leaves the hover from the last move, even though it happened
    // at another point.
    EXPECT_EQ(OverButton, 1);

    // A press on no button runs nothing and holds nothing.
    EXPECT_EQ(OnLButtonDown(400, 200), Effects{});
}

// Holds a box: the press, then `ticks` scroll-timer steps, each carried out with
// its paint. Returns the position after each step.
template <typename Pos>
std::vector<long> Hold(int x, int y, int ticks, const Pos& pos) {
    // The first entry is the position right after the press, so the result has ticks + 1 entries.
    std::vector<long> seen;
    WindowTest::Apply(OnLButtonDown(x, y));
    seen.push_back(pos());
    for (int i = 0; i < ticks; ++i) {
        WindowTest::Apply(OnTimer(kTimerScroll));
        seen.push_back(pos());
    }
    return seen;
}

TEST_F(InputTest, HoldingTheDisassemblyDownBox) {
    Open812();
    const long p = 0x07FFFFF4;
    const auto pos = [] { return long(DisasmPos); };
    // The press moves one row at once, the next three ticks only count, and from the fourth on
    // each tick moves a row. The counter starts at 1 with the press, so movement resumes as it
    // reaches 5, and six ticks leave it at 7.
    EXPECT_EQ(Hold(300, 390, 6, pos),
              (std::vector<long>{p + 1, p + 1, p + 1, p + 1, p + 2, p + 3, p + 4}));
    EXPECT_EQ(ScrollDisasm, 7);
    // The release point does not matter; clearing the counter is what makes later timer ticks do
    // nothing.
    OnLButtonUp(0, 0);
    EXPECT_EQ(ScrollDisasm, 0);
    EXPECT_EQ(OnTimer(kTimerScroll), Effects{});
    EXPECT_EQ(DisasmPos, p + 4);
}

TEST_F(InputTest, HoldingAnUpBoxStopsAtZero) {
    Open812();
    DisasmPos = 2;
    Paint();
    // Mirror of the downward hold with a negative counter: the press goes from 2 to 1, the fourth
    // tick reaches 0, and further ticks change neither the position nor the counter, which stays
    // at -5.
    EXPECT_EQ(Hold(300, 90, 6, [] { return long(DisasmPos); }),
              (std::vector<long>{1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(ScrollDisasm, -5);  // stands still once the guard fails

    RegistersPos = 2;
    Paint();
    EXPECT_EQ(Hold(480, 370, 6, [] { return long(RegistersPos); }),
              (std::vector<long>{1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(ScrollReg, -5);
    EXPECT_EQ(_RRegisters1, (Rect{476, 364, 492, 380}));
}

TEST_F(InputTest, RegisterDownScrollingEndsWhenAllRowsFit) {
    Open812();
    const auto pos = [] { return long(RegistersPos); };
    // Unlimited, the press and the 37 moving ticks of 40 would reach 38, so ending at 30 proves
    // the stop. The paint after each step matters here, as it finds out whether rows are still
    // hidden.
    const std::vector<long> seen = Hold(480, 390, 40, pos);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[3], 1);
    EXPECT_EQ(seen[4], 2);
    EXPECT_EQ(seen.back(), 30);  // registers 30 and 31 both fit
    EXPECT_FALSE(RegistersToZoom);
    OnLButtonUp(0, 0);
    EXPECT_EQ(OnLButtonDown(480, 390), Effects{});  // the box is gone
}

TEST_F(InputTest, MinimumSizeRegisterPaneScrollsToThirtyTwo) {
    SetUpCoordinates(800, 400);
    Paint();
    // Separate clicks move one row each without the hold delay, so forty of them would pass 32 if
    // nothing stopped them.
    for (int i = 0; i < 40; ++i) {
        Apply(OnLButtonDown(470, 360));
        Apply(OnLButtonUp(470, 360));
    }
    EXPECT_EQ(RegistersPos, 32);
    EXPECT_FALSE(RegistersToZoom);
}

TEST_F(InputTest, UnplacedDisassemblyPane) {
    SetUpCoordinates(812, 426);
    CPUState = 1;
    Paint();  // running: not placed, both boxes recorded
    // -1 marks a pane not yet placed. The up box must leave it alone, while the down box steps it
    // from -1 to 0, which from then on counts as a real position that a stopped paint keeps.
    EXPECT_EQ(DisasmPos, -1);
    EXPECT_EQ(OnLButtonDown(300, 90), Effects{});
    EXPECT_EQ(DisasmPos, -1);
    const Effects e = OnLButtonDown(300, 390);
    EXPECT_EQ(e.repaints, std::vector<Repaint>{Now(RDisasm)});
    EXPECT_EQ(DisasmPos, 0);
    CPUState = 0;
    Paint();
    EXPECT_EQ(DisasmPos, 0);  // starts at 0, not around the program counter
}

TEST_F(InputTest, ScrollBoxesReactOnlyInTheExtendedView) {
    Open812();
    OnKeyDown(KeyF12);
    // No paint follows the switch, and the points pressed are those that scroll in the extended
    // view; the presses must still be ignored.
    EXPECT_EQ(OnLButtonDown(300, 390), Effects{});
    EXPECT_EQ(OnLButtonDown(480, 390), Effects{});
    EXPECT_EQ(DisasmPos, 0x07FFFFF4);
    EXPECT_EQ(RegistersPos, 0);
}

TEST_F(InputTest, HoldCountersAndPositionsStopAtTheirLimits) {
    Open812();
    constexpr std::int16_t kMax = std::numeric_limits<std::int16_t>::max();
    constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
    // Both values start at the edge of their type. The counter's sign gives the direction, so
    // wrapping from 32767 to -32768 would turn a down-hold into an up-hold.
    ScrollDisasm = kMax;
    DisasmPos = kTop - 1;
    TimerScroll();
    EXPECT_EQ(ScrollDisasm, kMax);  // a long hold never turns into an up-hold
    EXPECT_EQ(DisasmPos, kTop);
    TimerScroll();
    EXPECT_EQ(DisasmPos, kTop);
    OnLButtonDown(300, 390);
    EXPECT_EQ(DisasmPos, kTop);

    // A counter stuck at its lower limit must still scroll: the position goes from 100 to 99.
    ScrollDisasm = std::numeric_limits<std::int16_t>::min();
    DisasmPos = 100;
    TimerScroll();
    EXPECT_EQ(ScrollDisasm, std::numeric_limits<std::int16_t>::min());
    EXPECT_EQ(DisasmPos, 99);
}

TEST_F(InputTest, LampTimer) {
    SetUpCoordinates(812, 426);
    // Before any paint in the paused state, the lamp timer neither toggles nor repaints.
    EXPECT_EQ(OnTimer(kTimerLamp), Effects{});
    EXPECT_FALSE(Blinking);

    CPUState = 2;
    Paint();  // paused: blinking is enabled for good
    CPUState = 0;
    Effects tick;
    // The lamp takes the bottom right corner of the client area, 20 pixels wide and 21 high. Each
    // tick repaints just that and flips Blinking, even with the CPU state back at 0.
    tick.repaints = {Now({792, 405, 812, 426})};
    EXPECT_EQ(OnTimer(kTimerLamp), tick);
    EXPECT_TRUE(Blinking);
    EXPECT_EQ(OnTimer(kTimerLamp), tick);
    EXPECT_FALSE(Blinking);
    EXPECT_EQ(OnTimer(7), Effects{});
}

// Records what CarryOut asks of the platform, on the same console as the lines it
// prints, so that one text shows the whole order.
class RecordingPlatform : public WindowPlatform {
   public:
    // With the outer size of 820 x 480 these defaults stand for a frame of 16 by 39 pixels.
    int nestedWidth = 804, nestedHeight = 441;  // what the enforced outer size yields
    std::optional<std::string> chosen;

    void StopTimers() override { Note("stop timers"); }
    void ReleaseResources() override { Note("release"); }
    void SetOuterSize(int w, int h) override {
        Note("outer " + std::to_string(w) + "x" + std::to_string(h));
        // Re-enters CarryOut from inside the outer call, as a platform does that reports the new
        // size before the resize returns. The nested effects are thus finished before the outer
        // ones go on.
        CarryOut(OnSize(SizeRestored, nestedWidth, nestedHeight), *this);
    }
    void Invalidate(const Repaint& r) override {
        Note("invalidate " + ::testing::PrintToString(r));
    }
    void PaintNow() override { Note("paint"); }
    void AcquireResources() override { Note("acquire"); }
    void StartTimers() override { Note("start timers"); }
    void ShowAbout() override { Note("about"); }
    std::optional<std::string> ChooseFile() override {
        Note("dialog");
        return chosen;
    }
    void CapturePointer() override { Note("capture"); }
    void ReleasePointer() override { Note("release pointer"); }
    void EndLoop() override { Note("end"); }

   private:
    static void Note(const std::string& what) { std::printf("[%s]\n", what.c_str()); }
};

std::string Carried(const Effects& e, RecordingPlatform& platform) {
    ::testing::internal::CaptureStdout();
    CarryOut(e, platform);
    // Pushes buffered output out before the capture is read. GoogleTest allows one stdout capture
    // at a time, so calls to this helper must not nest.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(InputTest, CarryOutKeepsTheOrderOfLinesAndCalls) {
    RecordingPlatform platform;
    // The created line comes before anything resource loading may print.
    EXPECT_EQ(Carried(OnCreate(784, 541), platform),
              "EVENT : Emulator window has been created.\n[acquire]\n[start timers]\n");

    // The place of the line depends on the event: closing prints it after the timers and resources
    // are gone but before the loop ends, whereas creation prints it first.
    EXPECT_EQ(Carried(OnClose(), platform),
              "[stop timers]\n[release]\nEVENT : Emulator window has been closed.\n[end]\n");
    EXPECT_EQ(Carried(OnCommand(0, CmdQuit), platform), "[stop timers]\n[release]\n[end]\n");

    // Here the repaint is complete before the line is printed.
    EXPECT_EQ(Carried(OnKeyDown(KeyF12), platform),
              "[invalidate whole erase now]\n[paint]\nEVENT : Switched to normal view.\n");
    // With no file loaded, the start call reaches no platform function and reports through the
    // console alone.
    EXPECT_EQ(Carried(OnKeyDown(KeyF9), platform), "EVENT : Starting PSP\nERROR : No Rom Loaded\n");
    EXPECT_EQ(Carried(OnCommand(0, CmdPause), platform),
              "ERROR : Cannot pause CPU. CPU not running\n");
    EXPECT_EQ(Carried(OnKeyDown(KeyF1), platform), "[about]\n");
    EXPECT_EQ(Carried(OnLButtonDown(30, 30), platform),
              "[invalidate {5, 5, 220, 55} now]\n[paint]\n[capture]\n");
    EXPECT_EQ(Carried(OnLButtonUp(30, 30), platform),
              "[invalidate {5, 5, 220, 55} now]\n[paint]\n[release pointer]\n");
}

TEST_F(InputTest, OpenDialogLoadsOnlyAChosenFile) {
    RecordingPlatform platform;
    // chosen is still empty, which stands for a cancelled dialog: nothing may follow it.
    EXPECT_EQ(Carried(OnCommand(0, CmdOpenRom), platform), "[dialog]\n");
    platform.chosen = "no such file.pbp";
    const std::string out = Carried(OnCommand(0, CmdOpenRom), platform);
    // Only the start and end are compared, so lines between the dialog and the opening line are
    // allowed.
    EXPECT_TRUE(out.starts_with("[dialog]\n")) << out;
    // A path that cannot be opened prints only its opening line.
    EXPECT_TRUE(out.ends_with("EVENT : Opening: no such file.pbp\n")) << out;
}

TEST_F(InputTest, NestedResizeLaysOutBeforeTheLine) {
    RecordingPlatform platform;
    RegistersPos = 9;
    // The width of 784 is below 800, so the outer size is enforced. The nested 804 x 441 is large
    // enough and adds no line, and its layout is the one that remains.
    EXPECT_EQ(Carried(OnSize(SizeRestored, 784, 541), platform),
              "[outer 820x480]\nEVENT : Hey! Don't try to size me so tiny!\n");
    EXPECT_EQ(RClientArea, (Rect{0, 0, 804, 441}));
    EXPECT_EQ(RegistersPos, 0);

    // A platform that cannot grow the window: the nested change is still too small,
    // and the window asks once instead of without end.
    platform.nestedWidth = 700;
    // The nested width of 700 would fail the check again, and each failure would trigger another
    // resize. One request and one line show that the check is held off while the enforced resize
    // is under way.
    EXPECT_EQ(Carried(OnSize(SizeRestored, 700, 441), platform),
              "[outer 820x480]\nEVENT : Hey! Don't try to size me so tiny!\n");
    EXPECT_EQ(RClientArea, (Rect{0, 0, 700, 441}));
    // Later size changes are checked again.
    EXPECT_TRUE(OnSize(SizeRestored, 700, 441).enforceMinimumSize);
}

}  // namespace
