/*
 * Turns the view state and the CPU state code into a drawing list and makes no platform call
 * itself. PaintWindow runs the painters one after another; each fills its background first and
 * appends on top, so list order is drawing order. Painting also writes state back: the scroll
 * boxes, the register overflow flag, the blink flag and the first disassembly position. Text from
 * the core passes through fixed character buffers that are cut to a column's width before being
 * copied into the list.
 */
#include "gui/paint.h"

#include <cstring>
#include <string>

#include "core/cpustate.h"
#include "corewrapper.h"
#include "gui/language.h"
#include "gui/view.h"
#include "tools/log.h"

namespace {

void Fill(DrawList& list, const Rect& r, BrushId brush) { list.push_back(FillOp{r, brush}); }

// Draws at most `max` characters of a zero-terminated buffer, fewer if it is shorter.
void Text(DrawList& list, int x, int y, FontId font, ColourId colour, ColourId back,
          const char* text, std::size_t max) {
    // The search stops at max, so a buffer without a zero in its first max characters is cut there
    // and not read further.
    const void* end = std::memchr(text, 0, max);
    const std::size_t length = end ? std::size_t(static_cast<const char*>(end) - text) : max;
    list.push_back(TextOp{x, y, font, colour, back, std::string(text, length)});
}

void Text(DrawList& list, int x, int y, FontId font, ColourId colour, ColourId back,
          const char* text) {
    // The text must not be null, as strlen reads it. GetRegString gives null outside 0-31, so
    // callers must keep the index in range.
    Text(list, x, y, font, colour, back, text, std::strlen(text));
}

void Show(DrawList& list, BitmapId bitmap, int x, int y) { list.push_back(BitmapOp{x, y, bitmap}); }

// The background, title bar and title that every pane starts with.
void PaneFrame(DrawList& list, const Rect& r, const char* title) {
    Fill(list, r, BrushId::MediumGray);
    // The bar covers the top 22 pixels of the fill just made, so pane content starts at r.top +
    // 22.
    Fill(list, Rect{r.left, r.top, r.right, r.top + 22}, BrushId::LightBlue);
    Text(list, r.left + 4, r.top + 4, FontId::Title, ColourId::Black, ColourId::LightBlue, title);
}

void ShowRunning(DrawList& list, const Rect& r) {
    Text(list, r.left + 4, r.top + 22, FontId::Title, ColourId::DarkRed, ColourId::MediumGray,
         "The CPU is running");
}

// Scroll boxes at a pane's right edge, recorded for the mouse handlers as drawn.
void UpBox(DrawList& list, Rect& box, const Rect& r) {
    // A 16 x 16 square. For a pane {330, 60, 500, 570} it is {484, 82, 500, 98}; the down box of
    // the same pane is {484, 554, 500, 570}.
    box = {r.right - 16, r.top + 22, r.right, r.top + 38};
    Fill(list, box, BrushId::DarkBlue);
}
void DownBox(DrawList& list, Rect& box, const Rect& r) {
    box = {r.right - 16, r.bottom - 16, r.right, r.bottom};
    Fill(list, box, BrushId::DarkBlue);
}

// Draws one line of four columns, each cut to eight characters even where the buffer holds more.
// The row at the program counter is orange and in the Hex font throughout; other rows have a font
// and colour per column.
void DisasmRow(DrawList& list, const Rect& r, int y, uint p, bool isPC) {
    char pclist[9], operation[32], opcode[9], comment[32];
    GetCPUCode(p, pclist, operation, opcode, comment);
    const ColourId back = ColourId::MediumGray;
    if (isPC) {
        Text(list, r.left + 4, y, FontId::Hex, ColourId::Orange, back, pclist, 8);
        Text(list, r.left + 70, y, FontId::Hex, ColourId::Orange, back, operation, 8);
        Text(list, r.left + 140, y, FontId::Hex, ColourId::Orange, back, opcode, 8);
        Text(list, r.left + 210, y, FontId::Hex, ColourId::Orange, back, comment, 8);
    } else {
        Text(list, r.left + 4, y, FontId::Monospace, ColourId::Black, back, pclist, 8);
        Text(list, r.left + 70, y, FontId::Monospace, ColourId::DarkRed, back, operation, 8);
        Text(list, r.left + 140, y, FontId::Hex, ColourId::DarkBlue, back, opcode, 8);
        Text(list, r.left + 210, y, FontId::Monospace, ColourId::DarkBlue, back, comment, 8);
    }
}

}  // namespace

void PaintWindow(DrawList& list) {
    // GDIPaintRegisters only ever sets this flag, so it must be cleared before each paint;
    // otherwise the down box would stay after the pane had grown enough to show every row.
    RegistersToZoom = false;
    GDIPaintToolBar(list);
    GDIPaintStatusBar(list);
    GDIPaintDisplay(list);
    if (ExtendedView) {
        GDIPaintRegisters(list);
        GDIPaintMemory(list);
        GDIPaintDisasm(list);
    }
}

void GDIPaintToolBar(DrawList& list) {
    struct Button {
        BitmapId active, inactive;
        int x;
    };
    static constexpr Button kButtons[3] = {
        {BitmapId::PlayA, BitmapId::PlayI, 5},
        {BitmapId::PauseA, BitmapId::PauseI, 60},
        {BitmapId::StopA, BitmapId::StopI, 115},
    };
    // A pressed button wins over hovering, and shows sunk by one pixel.
    const bool pressed = ClickButton >= 1 && ClickButton <= 3;
    for (int i = 0; i < 3; ++i) {
        const Button& b = kButtons[i];
        const int code = i + 1;
        // While a button is held, hovering is ignored for the others. With ClickButton 1 and
        // OverButton 2, Play is drawn active at (6, 6) and Pause stays inactive at (60, 5).
        if (pressed && ClickButton == code)
            Show(list, b.active, b.x + 1, 6);
        else if (!pressed && OverButton == code)
            Show(list, b.active, b.x, 5);
        else
            Show(list, b.inactive, b.x, 5);
    }
}

void GDIPaintStatusBar(DrawList& list) {
    const int cpuState = GetCPUState();
    // For a bar {0, 579, 800, 600} the lamp goes to (780, 580).
    const int lampX = RStatusBar.right - 20, lampY = RStatusBar.top + 1;
    Fill(list, RStatusBar, BrushId::LightGray);
    Text(list, RStatusBar.left + 2, RStatusBar.top + 4, FontId::StatusBar, ColourId::Black,
         ColourId::LightGray, "Ready");
    // This text stays for codes without a case below, such as 3, and no lamp is drawn for them.
    const char* state = "WAITING FOR CPU";
    switch (cpuState) {
        case 0:
            state = "STOPPED";
            Show(list, BitmapId::StatusRed, lampX, lampY);
            break;
        case 1:
            state = "RUNNING";
            Show(list, BitmapId::StatusGreen, lampX, lampY);
            break;
        case 2:
            state = "PAUSED";
            // Paused and ready are the states that ask for blinking. Blinking picks the phase,
            // coloured or gray, and is only read here.
            BlinkEnabled = true;
            Show(list, Blinking ? BitmapId::StatusYellow : BitmapId::StatusGray, lampX, lampY);
            break;
        case 4:
            state = "READY";
            BlinkEnabled = true;
            Show(list, Blinking ? BitmapId::StatusBlue : BitmapId::StatusGray, lampX, lampY);
            break;
        default: break;
    }
    Text(list, RStatusBar.right - 150, RStatusBar.top + 4, FontId::StatusBar, ColourId::Black,
         ColourId::LightGray, state);
}

void GDIPaintDisplay(DrawList& list) { Fill(list, RDisplay, BrushId::Black); }

void GDIPaintRegisters(DrawList& list) {
    const Rect& r = RRegisters;
    const int cpuState = GetCPUState();
    PaneFrame(list, r, "Registers");
    // Returning here leaves both recorded box rectangles as the last stopped paint set them, and
    // RegistersToZoom as PaintWindow cleared it.
    if (cpuState == 1) {
        ShowRunning(list, r);
        return;
    }
    // Keeps RegistersPos + i at 31 or below: position 5 gives 27 rows, registers 5 to 31.
    const int rows = 32 - int(RegistersPos);
    // A row fits when its top lies above bottom - 14. In a pane from 342 to 570, 364 + 12 i < 556
    // holds for i up to 15, so 16 rows show.
    auto fits = [&](int i) { return r.top + 22 + 12 * i < r.bottom - 14; };
    for (int i = 0; i < rows; ++i) {
        if (fits(i))
            Text(list, r.left + 4, r.top + 22 + 12 * i, FontId::Monospace, ColourId::DarkBlue,
                 ColourId::MediumGray, GetRegString(RegistersPos + i));
    }
    for (int i = 0; i < rows; ++i) {
        if (fits(i)) {
            char value[11];
            GetCPURegisterText(RegistersPos + i, value);
            Text(list, r.left + 80, r.top + 22 + 12 * i, FontId::Hex, ColourId::DarkRed,
                 ColourId::MediumGray, value, 10);
        } else {
            // A single row that does not fit is enough to bring up the down box below.
            RegistersToZoom = true;
        }
    }
    if (RegistersPos != 0) UpBox(list, _RRegisters1, r);
    if (RegistersToZoom) DownBox(list, _RRegisters2, r);
}

void GDIPaintMemory(DrawList& list) { PaneFrame(list, RMemory, "Memory"); }

void GDIPaintDisasm(DrawList& list) {
    const Rect& r = RDisasm;
    const int cpuState = GetCPUState();
    PaneFrame(list, r, "Disassembly");
    if (cpuState == 1) {
        ShowRunning(list, r);
    } else {
        // The counter is read once, so placement and the highlighted row agree within this paint.
        const uint pc = GetProgramCounter();
        // The subtraction is unsigned and then read as signed: a counter of 100 gives 88, while 5
        // wraps to -7 and becomes 0. Later paints keep the position, so the pane does not follow
        // the counter.
        if (DisasmPos == -1) {
            // Placed once, twelve rows above the program counter where there is room.
            const std::int32_t first = std::int32_t(pc - 12);
            DisasmPos = first < 0 ? 0 : first;
        }
        // The 28 pixels are the title bar and 6 spare. A pane from 60 to 570 gives 482 / 12 = 40
        // rows; a pane too low for one row draws none.
        const int rows = (r.bottom - r.top - 28) / 12;
        for (int i = 0; i < rows; ++i) {
            // Positions run on in 32 bits and are compared with the counter as they are.
            const uint p = uint(DisasmPos) + uint(i);
            DisasmRow(list, r, r.top + 22 + 12 * i, p, p == pc);
        }
    }
    // Unlike in the register pane, the boxes are drawn while the CPU runs too. A position still at
    // -1 counts as non-zero here, so the up box shows.
    if (DisasmPos != 0) UpBox(list, _RDisasm1, r);
    DownBox(list, _RDisasm2, r);
}

bool LoadBitmaps(const std::function<bool(BitmapId bitmap, const char* file)>& load) {
    for (int i = 0; i < kBitmapCount; ++i) {
        // The cast needs the bitmap codes to run from 0 without gaps.
        const BitmapId b = BitmapId(i);
        if (!load(b, BitmapFile(b))) {
            printerror("Could not load bitmap!");
            return false;
        }
    }
    return true;
}
