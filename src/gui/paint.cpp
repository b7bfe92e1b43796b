/*
 * Turns the state of the CPU and the view into a list of fills, texts, bitmaps and at most one
 * frame. PaintWindow runs the area painters in a fixed order, and within a pane the frame comes
 * first, then the rows, then the scroll boxes, because later operations cover earlier ones. With a
 * program loaded, the panes draw from one machine snapshot; otherwise their rows come from
 * separate CPU queries. The painters also write view state, such as the recorded boxes and the
 * first disassembly position, so a painter that is skipped leaves its part stale.
 */
#include "gui/paint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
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
    // A null result means there is no zero within max characters; exactly max are then taken, so a
    // buffer filled to its limit needs no terminator.
    const void* end = std::memchr(text, 0, max);
    const std::size_t length = end ? std::size_t(static_cast<const char*>(end) - text) : max;
    list.push_back(TextOp{x, y, font, colour, back, std::string(text, length)});
}

// The text must not be null, since strlen reads it at once. The register painters keep to this by
// stopping at the last row, as the label lookups return null beyond it.
void Text(DrawList& list, int x, int y, FontId font, ColourId colour, ColourId back,
          const char* text) {
    Text(list, x, y, font, colour, back, text, std::strlen(text));
}

void Show(DrawList& list, BitmapId bitmap, int x, int y) { list.push_back(BitmapOp{x, y, bitmap}); }

// The background, title bar and title that every pane starts with.
void PaneFrame(DrawList& list, const Rect& r, const char* title) {
    Fill(list, r, BrushId::MediumGray);
    Fill(list, Rect{r.left, r.top, r.right, r.top + 22}, BrushId::LightBlue);
    Text(list, r.left + 4, r.top + 4, FontId::Title, ColourId::Black, ColourId::LightBlue, title);
}

void ShowRunning(DrawList& list, const Rect& r) {
    Text(list, r.left + 4, r.top + 22, FontId::Title, ColourId::DarkRed, ColourId::MediumGray,
         "The CPU is running");
}

// Scroll boxes at a pane's right edge, recorded for the mouse handlers as drawn.
void UpBox(DrawList& list, Rect& box, const Rect& r) {
    // For a pane from 10, 60 to 520, 670 the box is 504, 82 to 520, 98, directly under the
    // 22-pixel title bar.
    box = {r.right - 16, r.top + 22, r.right, r.top + 38};
    Fill(list, box, BrushId::DarkBlue);
}
void DownBox(DrawList& list, Rect& box, const Rect& r) {
    box = {r.right - 16, r.bottom - 16, r.right, r.bottom};
    Fill(list, box, BrushId::DarkBlue);
}

// Each field is cut to eight characters because the columns start 66 to 70 pixels apart: eight
// characters of about 8 pixels take 64 and stay clear of the next column.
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

// ---- a PSP program's panes

// The window's fixed-pitch fonts are about this many pixels a character: texts
// that run to a pane's edge are cut to it.
constexpr int kCharWidth = 8;

// Rounds down, so a partly fitting character is dropped. The zero for an empty or reversed span
// matters because callers turn the result into an unsigned length, where a negative number would
// become a huge limit.
int CharsBetween(int left, int right) { return right > left ? (right - left) / kCharWidth : 0; }

// Eight digits and the terminator fill the buffer exactly; 0x1F becomes "0000001F".
std::string HexWord(uint v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

void ProgramRegisters(DrawList& list, const Rect& r, const MachineSnapshot& m) {
    const int rows = kProgramRegisterRows - int(RegistersPos);
    for (int i = 0; i < rows; ++i) {
        const int y = r.top + 22 + 12 * i;
        // Rows that do not fit only raise the flag that brings up the down box. In a pane from 60
        // to 670, row 47 starts at 646 and is drawn, while row 48 would start at 658, past the
        // limit of 656, so 48 of the 67 rows show.
        if (y >= r.bottom - 14) {
            RegistersToZoom = true;
            continue;
        }
        // The index counts through the same order as the labels of GetProgramRegString; a change
        // to one must be made in the other, or values stand beside the wrong names.
        const int index = int(RegistersPos) + i;
        const uint value = index < 32    ? m.gpr[index]
                           : index == 32 ? m.hi
                           : index == 33 ? m.lo
                           : index == 34 ? m.pc
                                         : m.fpr[index - 35];
        Text(list, r.left + 4, y, FontId::Monospace, ColourId::DarkBlue, ColourId::MediumGray,
             GetProgramRegString(index));
        Text(list, r.left + 80, y, FontId::Hex, ColourId::DarkRed, ColourId::MediumGray,
             ("0x" + HexWord(value)).c_str());
    }
}

// Placed a dozen rows above PC, once, and again when a step left PC outside.
void PlaceDisasm(uint pc, int rows) {
    const uint first = uint(DisasmPos);
    // The subtraction is unsigned, so a PC before the first row wraps to a large number and fails
    // the same comparison as one past the last row. With 25 rows, offsets 0 to 99 count as shown.
    const bool shown = DisasmPos >= 0 && pc - first < uint(rows) * 4;
    if (DisasmPos == -1 || (DisasmToPC && !shown)) {
        // PC is rounded down to a multiple of four so that rows start on whole instructions. A PC
        // of 0x08804000 places the pane at 0x08803FD0, 48 bytes earlier; a PC of 0x10 would give
        // -32 and is held at 0.
        const std::int32_t place = std::int32_t((pc & ~3u) - 4 * kDisasmRowsAbovePC);
        DisasmPos = place < 0 ? 0 : place;
    }
    // The request is used up by this paint even when PC was already in view, so that later
    // scrolling by the user is not undone.
    DisasmToPC = false;
}

// Operands may run to the pane's edge: the scroll boxes, drawn after the rows, cover
// only the rows they stand on.
void ProgramDisasmRow(DrawList& list, const Rect& r, int y, uint p, bool isPC) {
    const ColourId back = ColourId::MediumGray;
    if (IsBreakpoint(p)) Fill(list, Rect{r.left, y, r.left + 3, y + 12}, BrushId::Red);
    uint word = 0;
    std::string text;
    const bool readable = DisassembleAt(p, word, text);
    // A tab divides mnemonic from operands. Without one, find returns npos: the whole text, cut to
    // seven characters, is the mnemonic and the operands stay empty. Seven characters take about
    // 56 of the 60 pixels before the operand column.
    const std::size_t tab = text.find('\t');
    const std::string mnemonic = readable ? text.substr(0, std::min<std::size_t>(tab, 7)) : "";
    std::string operands = readable && tab != std::string::npos ? text.substr(tab + 1) : "";
    operands = operands.substr(0, CharsBetween(r.left + kDisasmOperandsX, r.right - 2));
    const std::string address = HexWord(p), code = readable ? HexWord(word) : "????????";
    // On the row at PC both helpers override the column's own font and colour, so the whole row
    // stands out in orange.
    auto font = [&](FontId normal) { return isPC ? FontId::Hex : normal; };
    auto colour = [&](ColourId normal) { return isPC ? ColourId::Orange : normal; };
    Text(list, r.left + 4, y, font(FontId::Monospace), colour(ColourId::Black), back,
         address.c_str());
    Text(list, r.left + kDisasmWordX, y, font(FontId::Hex), colour(ColourId::DarkBlue), back,
         code.c_str());
    if (!mnemonic.empty())
        Text(list, r.left + kDisasmMnemonicX, y, font(FontId::Monospace), colour(ColourId::DarkRed),
             back, mnemonic.c_str());
    if (!operands.empty())
        Text(list, r.left + kDisasmOperandsX, y, font(FontId::Monospace),
             colour(ColourId::DarkBlue), back, operands.c_str());
}

void ProgramDisasm(DrawList& list, const Rect& r, const MachineSnapshot& m) {
    const int rows = DisasmRowCount();
    // Must come before the loop, since it may move DisasmPos, from which every row's address is
    // counted.
    PlaceDisasm(m.pc, rows);
    for (int i = 0; i < rows; ++i) {
        const uint p = uint(DisasmPos) + 4 * uint(i);
        ProgramDisasmRow(list, r, r.top + 22 + 12 * i, p, p == m.pc);
    }
}

std::string MemoryRow(uint address, const MemoryRowShape& shape) {
    ubyte bytes[16];
    const bool readable = ReadGuest(address, uint(shape.bytes), bytes);
    std::string hex, chars;
    for (int i = 0; i < shape.bytes; ++i) {
        // Room for a blank, two digits and the terminator. The first cell has no blank, so a row
        // of n bytes takes 3n - 1 characters, the figure MemoryRowShapeOf counts with.
        char cell[4];
        if (readable)
            std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        else
            std::snprintf(cell, sizeof cell, i ? " ??" : "??");
        hex += cell;
        chars += readable && bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
    }
    return shape.ascii ? hex + " " + chars : hex;
}

void ProgramMemory(DrawList& list, const Rect& r) {
    const MemoryRowShape shape = MemoryRowShapeOf(r.right - r.left);
    const int rows = MemoryRowCount();
    for (int i = 0; i < rows; ++i) {
        const uint address = MemoryAddress + uint(i * shape.bytes);
        const int y = r.top + 22 + 12 * i;
        Text(list, r.left + 4, y, FontId::Monospace, ColourId::Black, ColourId::MediumGray,
             HexWord(address).c_str());
        Text(list, r.left + 76, y, FontId::Monospace, ColourId::DarkBlue, ColourId::MediumGray,
             MemoryRow(address, shape).c_str());
    }
}

// The registers are read only while no run is counted; a CPU that has just been
// asked to run shows as running until its run has ended.
bool ProgramSnapshot(MachineSnapshot& m) { return GetCPUState() != 1 && GetMachineSnapshot(m); }

}  // namespace

// The first matching case wins: a stop reason hides the rate and any pause reason, and the rate
// shows only in state 1. The percentage is relative to kFramesPerSecond, so half that rate reads
// 50%.
std::string ProgramStatusText() {
    std::string text = ProgramTitle();
    if (const std::string end = ProgramStopReason(); !end.empty()) return text + " - " + end;
    if (GetCPUState() == 1) {
        const double fps = ProgramFps();
        char rate[48];
        std::snprintf(rate, sizeof rate, " - %.1f fps, %d%%", fps,
                      int(std::lround(fps / kFramesPerSecond * 100)));
        return text + rate;
    }
    if (const std::string why = PauseReason(); !why.empty()) return text + " - paused: " + why;
    return text + " - paused";
}

int DisasmRowCount() {
    // Takes off the 22-pixel title bar and 6 pixels below the rows. A pane from 60 to 670 has (610
    // - 28) / 12 = 48 rows. The painters draw this many without a further check, so the row height
    // of 12 must match theirs.
    const int rows = (RDisasm.bottom - RDisasm.top - 28) / 12;
    return rows > 0 ? rows : 0;
}

int MemoryRowCount() {
    const int rows = (RMemory.bottom - RMemory.top - 28) / 12;
    return rows > 0 ? rows : 0;
}

MemoryRowShape MemoryRowShapeOf(int paneWidth) {
    // The widest row that fits between the address column and the scroll boxes.
    const int room = CharsBetween(76, paneWidth - 16);
    // Ordered from widest to narrowest, as the first that fits is returned. A 480-pixel pane has
    // room for 48 characters: 16 bytes with text need 47 + 17 = 64, but 8 need 23 + 9 = 32. A
    // 300-pixel pane has room for 26 and gets 8 bytes without text.
    constexpr MemoryRowShape kShapes[] = {{16, true}, {8, true}, {8, false}};
    for (const MemoryRowShape& s : kShapes)
        if (3 * s.bytes - 1 + (s.ascii ? s.bytes + 1 : 0) <= room) return s;
    return {4, false};
}

void PaintWindow(DrawList& list) {
    // The register painter only ever raises this flag, so without the reset a down box would
    // remain after the window had grown enough for all rows.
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
    const int lampX = RStatusBar.right - 20, lampY = RStatusBar.top + 1;
    Fill(list, RStatusBar, BrushId::LightGray);
    if (ProgramMode()) {
        // Up to the state text; a proportional font is narrower than the fixed one.
        const std::string text = ProgramStatusText();
        // Ends 8 pixels before the state text at right - 150. A bar 1000 pixels wide leaves (842 -
        // 2) / 8 = 105 characters.
        Text(list, RStatusBar.left + 2, RStatusBar.top + 4, FontId::StatusBar, ColourId::Black,
             ColourId::LightGray, text.c_str(),
             std::size_t(CharsBetween(RStatusBar.left + 2, RStatusBar.right - 158)));
    } else {
        Text(list, RStatusBar.left + 2, RStatusBar.top + 4, FontId::StatusBar, ColourId::Black,
             ColourId::LightGray, "Ready");
    }
    // Stays in place for a state code without a case below, and no lamp is drawn then.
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

void GDIPaintDisplay(DrawList& list) {
    // The black fill shows through whenever no frame is drawn: without a program, without a frame,
    // or when the pixel count differs from the width times height given to the FrameOp.
    Fill(list, RDisplay, BrushId::Black);
    if (ProgramMode() && ShownFrame &&
        ShownFrame->size() == std::size_t(kScreenWidth) * kScreenHeight)
        list.push_back(
            FrameOp{RDisplay.left, RDisplay.top, kScreenWidth, kScreenHeight, ShownFrame});
}

void GDIPaintRegisters(DrawList& list) {
    const Rect& r = RRegisters;
    const int cpuState = GetCPUState();
    PaneFrame(list, r, "Registers");
    if (ProgramMode()) {
        MachineSnapshot m;
        if (ProgramSnapshot(m))
            ProgramRegisters(list, r, m);
        else
            ShowRunning(list, r);
        // A box that is not drawn keeps its former rectangle, so the rectangle alone does not tell
        // whether the box is on screen; RegistersPos and RegistersToZoom do.
        if (RegistersPos != 0) UpBox(list, _RRegisters1, r);
        if (RegistersToZoom) DownBox(list, _RRegisters2, r);
        return;
    }
    if (cpuState == 1) {
        ShowRunning(list, r);
        return;
    }
    // Zero or negative when RegistersPos is 32 or more, as program mode's longer list allows; both
    // loops then draw nothing.
    const int rows = 32 - int(RegistersPos);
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
            RegistersToZoom = true;
        }
    }
    if (RegistersPos != 0) UpBox(list, _RRegisters1, r);
    if (RegistersToZoom) DownBox(list, _RRegisters2, r);
}

void GDIPaintMemory(DrawList& list) {
    PaneFrame(list, RMemory, "Memory");
    if (!ProgramMode()) return;
    if (MachineSnapshot m; ProgramSnapshot(m))
        ProgramMemory(list, RMemory);
    else
        ShowRunning(list, RMemory);
    // Both boxes are drawn at any address and also while the CPU runs, so they are recorded on
    // each paint with a program loaded.
    UpBox(list, _RMemory1, RMemory);
    DownBox(list, _RMemory2, RMemory);
}

void GDIPaintDisasm(DrawList& list) {
    const Rect& r = RDisasm;
    const int cpuState = GetCPUState();
    PaneFrame(list, r, "Disassembly");
    MachineSnapshot m;
    // If the snapshot is refused while a program is loaded, the next branch reports a running CPU,
    // which keeps the last branch for the case without a program.
    if (ProgramMode() && ProgramSnapshot(m)) {
        ProgramDisasm(list, r, m);
    } else if (cpuState == 1 || ProgramMode()) {
        ShowRunning(list, r);
    } else {
        const uint pc = GetProgramCounter();
        if (DisasmPos == -1) {
            // Placed once, twelve rows above the program counter where there is room.
            const std::int32_t first = std::int32_t(pc - 12);
            DisasmPos = first < 0 ? 0 : first;
        }
        const int rows = (r.bottom - r.top - 28) / 12;
        for (int i = 0; i < rows; ++i) {
            // Positions run on in 32 bits and are compared with the counter as they are.
            const uint p = uint(DisasmPos) + uint(i);
            DisasmRow(list, r, r.top + 22 + 12 * i, p, p == pc);
        }
    }
    if (DisasmPos != 0) UpBox(list, _RDisasm1, r);
    DownBox(list, _RDisasm2, r);
}

bool LoadBitmaps(const std::function<bool(BitmapId bitmap, const char* file)>& load) {
    for (int i = 0; i < kBitmapCount; ++i) {
        // The cast relies on the enum values running from 0 to kBitmapCount - 1 without gaps.
        const BitmapId b = BitmapId(i);
        if (!load(b, BitmapFile(b))) {
            printerror("Could not load bitmap!");
            return false;
        }
    }
    return true;
}
