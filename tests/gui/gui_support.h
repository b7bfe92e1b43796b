// Shared by the window logic tests: readable printing of drawing operations and
// effects, list builders, and a fixture that starts every test from a fresh window.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "gui/draw.h"
#include "gui/input.h"
#include "gui/paint.h"
#include "gui/view.h"

inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
inline void PrintTo(const Rect& r, std::ostream* os) { *os << r; }
inline void PrintTo(const FillOp& f, std::ostream* os) {
    *os << "Fill" << f.rect << " brush " << int(f.brush);
}
inline void PrintTo(const TextOp& t, std::ostream* os) {
    *os << "Text(" << t.x << ", " << t.y << ") font " << int(t.font) << " colour "
        << int(t.textColour) << " on " << int(t.backColour) << " \"" << t.text << "\"";
}
inline void PrintTo(const BitmapOp& b, std::ostream* os) {
    *os << "Bitmap(" << b.x << ", " << b.y << ") " << int(b.bitmap);
}
inline void PrintTo(const Repaint& r, std::ostream* os) {
    *os << (r.whole ? std::string("whole") : ::testing::PrintToString(r.area))
        << (r.erase ? " erase" : "") << (r.now ? " now" : " later");
}
inline void PrintTo(const Effects& e, std::ostream* os) {
    *os << "Effects{call " << int(e.call) << ", stop " << e.stopTimers << ", release "
        << e.releaseResources << ", minimum " << e.enforceMinimumSize << ", repaints "
        << ::testing::PrintToString(e.repaints) << ", events " << ::testing::PrintToString(e.events)
        << ", acquire " << e.acquireResources << ", start " << e.startTimers << ", about "
        << e.showAbout << ", open " << e.showOpenDialog << ", capture " << int(e.capture)
        << ", end " << e.endLoop << "}";
}

inline DrawOp Fill(Rect r, BrushId b) { return FillOp{r, b}; }
inline DrawOp Text(int x, int y, FontId f, ColourId c, ColourId back, std::string text) {
    return TextOp{x, y, f, c, back, std::move(text)};
}
inline DrawOp Bmp(int x, int y, BitmapId b) { return BitmapOp{x, y, b}; }

// Compares two lists operation by operation, naming the first that differs.
inline void ExpectList(const DrawList& actual, const DrawList& expected,
                       const std::string& what = "") {
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        if (!(actual[i] == expected[i])) {
            ADD_FAILURE() << what << ": operation " << i << " is "
                          << ::testing::PrintToString(actual[i]) << ", expected "
                          << ::testing::PrintToString(expected[i]);
            return;
        }
    }
    EXPECT_EQ(actual.size(), expected.size()) << what;
}

// A fresh window: start values, a stopped CPU, and the layout of a client size.
class WindowTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ResetView();
        CPUState = 0;
    }
    void TearDown() override { CPUState = 0; }

   public:
    static void Layout(int w, int h) { SetUpCoordinates(w, h); }

    static DrawList Paint() {
        DrawList list;
        PaintWindow(list);
        return list;
    }

    // What the platform's at-once repaints would do to the state: run the paint.
    static Effects Apply(Effects e) {
        for (const Repaint& r : e.repaints)
            if (r.now) Paint();
        return e;
    }
};
