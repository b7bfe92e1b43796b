/*
 * Replays drawing lists into an in-memory bitmap and compares single pixels with the expected
 * colours, so no window is needed. The fixture fills the bitmap with a marker colour and moves to
 * the source folder; a drawing test then acquires the drawing resources, replays a list and reads
 * pixels back. A pixel that still holds the marker shows that nothing was drawn there, which is
 * how edges and missing bitmaps are checked. Teardown releases the resources and returns to the
 * former folder.
 */
#include "gui/win/replay.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/draw.h"

namespace {

constexpr int kWidth = 320, kHeight = 120;
constexpr uint kUntouched = 0x123456;

// A top-down 32-bit section to replay into, filled with kUntouched, and the folder to
// run in (the drawing resources read gfx/ from the current directory).
class Replay : public testing::Test {
   protected:
    void SetUp() override {
        BITMAPINFO info{};
        // The negative height makes the rows run from the top down, so At can index with y *
        // kWidth + x. Pixels of 32 bits need no padding at the row ends.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        section_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS,
                                    reinterpret_cast<void**>(&pixels_), nullptr, 0);
        ASSERT_NE(section_, nullptr);
        dc_ = CreateCompatibleDC(nullptr);
        previous_ = SelectObject(dc_, section_);
        for (int i = 0; i < kWidth * kHeight; ++i) pixels_[i] = Pixel(kUntouched);
        GetCurrentDirectoryA(sizeof folder_, folder_);
        ASSERT_TRUE(SetCurrentDirectoryA(VARNEK_SOURCE_DIR));
    }
    void TearDown() override {
        // After ReleaseGivesEveryObjectBack this is a second release, so the call has to accept
        // that nothing is held.
        ReleaseDrawingResources();
        SetCurrentDirectoryA(folder_);
        // GDI does not delete a bitmap that is still selected into a device context, so the former
        // object goes back in first.
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
        DeleteObject(section_);
    }
    // 0x00BBGGRR as the section stores it (0x00RRGGBB).
    static DWORD Pixel(uint colour) {
        // Red and blue change places and green stays: 0x123456 becomes 0x563412.
        return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    }
    DWORD At(int x, int y) const {
        // GDI may batch drawing calls; the flush completes them before the section's memory is
        // read directly.
        GdiFlush();
        return pixels_[y * kWidth + x];
    }
    void Draw(const DrawList& list) { ReplayDrawList(dc_, list); }

    HDC dc_ = nullptr;

   private:
    HBITMAP section_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    DWORD* pixels_ = nullptr;
    char folder_[MAX_PATH] = {};
};

TEST_F(Replay, FillsCoverLeftTopUpToRightBottomWithEachBrush) {
    AcquireDrawingResources();
    DrawList list;
    for (int b = 0; b < kBrushCount; ++b)
        list.emplace_back(std::in_place_type<FillOp>, Rect{10 + 20 * b, 10, 20 + 20 * b, 30},
                          BrushId(b));
    Draw(list);
    for (int b = 0; b < kBrushCount; ++b) {
        // Brush 2, for example, fills x 50 to 59 and y 10 to 29, so x 60 and y 30 must still hold
        // the marker.
        const int left = 10 + 20 * b;
        EXPECT_EQ(At(left, 10), Pixel(BrushColour(BrushId(b)))) << "brush " << b;
        EXPECT_EQ(At(left + 9, 29), Pixel(BrushColour(BrushId(b)))) << "brush " << b;
        EXPECT_EQ(At(left + 10, 29), Pixel(kUntouched)) << "right edge of brush " << b;
        EXPECT_EQ(At(left, 30), Pixel(kUntouched)) << "bottom edge of brush " << b;
    }
}

// The 24-bit bottom-up file's pixel at (x, y), as 0x00RRGGBB.
DWORD FilePixel(const std::vector<char>& bmp, int x, int y) {
    auto u32 = [&](int at) {
        return DWORD(ubyte(bmp[at]) | ubyte(bmp[at + 1]) << 8 | ubyte(bmp[at + 2]) << 16 |
                     ubyte(bmp[at + 3]) << 24);
    };
    const int width = int(u32(18)), height = int(u32(22));
    // File rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and a
    // stride of 16.
    const int stride = (width * 3 + 3) / 4 * 4;
    // The top row is stored last, so y counts back from height - 1; the header's field at byte 10
    // says where the pixels start.
    const int at = int(u32(10)) + (height - 1 - y) * stride + 3 * x;
    return DWORD(ubyte(bmp[at + 2]) << 16 | ubyte(bmp[at + 1]) << 8 | ubyte(bmp[at]));
}

TEST_F(Replay, BitmapIsCopiedAtItsOwnSizeFromItsFile) {
    AcquireDrawingResources();
    std::ifstream file(BitmapFile(BitmapId::PlayA), std::ios::binary);
    const std::vector<char> bmp{std::istreambuf_iterator<char>(file), {}};
    // The two headers take 54 bytes together, so the size fields read below exist.
    ASSERT_GT(bmp.size(), 54u);
    const int width = int(ubyte(bmp[18]) | ubyte(bmp[19]) << 8),
              height = int(ubyte(bmp[22]) | ubyte(bmp[23]) << 8);

    Draw({BitmapOp{7, 9, BitmapId::PlayA}});
    int differing = 0;
    // Differences are counted, so that a wrong picture gives one failure and not one for each
    // pixel.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) differing += At(7 + x, 9 + y) != FilePixel(bmp, x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(At(7 + width, 9), Pixel(kUntouched));
    EXPECT_EQ(At(7, 9 + height), Pixel(kUntouched));
    EXPECT_EQ(At(6, 9), Pixel(kUntouched));
}

TEST_F(Replay, TextIsDrawnOpaqueInItsColours) {
    AcquireDrawingResources();
    Draw({TextOp{20, 40, FontId::Title, ColourId::Black, ColourId::LightBlue, "MMMM"}});
    EXPECT_EQ(At(20, 40), Pixel(ColourValue(ColourId::LightBlue)));  // the cell's top-left corner
    int inked = 0;
    for (int y = 40; y < 58; ++y)
        for (int x = 20; x < 80; ++x) inked += At(x, y) == Pixel(ColourValue(ColourId::Black));
    EXPECT_GT(inked, 10);
    EXPECT_EQ(At(19, 40), Pixel(kUntouched));
    EXPECT_EQ(At(20, 39), Pixel(kUntouched));
}

TEST_F(Replay, WithoutGfxFolderOneErrorAndNoBitmapDrawn) {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    std::string empty =
        std::string(temp) + "varnek-no-gfx-" + std::to_string(GetCurrentProcessId());
    // The process id in the name keeps test runs at the same time out of each other's folder.
    ASSERT_TRUE(CreateDirectoryA(empty.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(empty.c_str()));
    testing::internal::CaptureStdout();
    AcquireDrawingResources();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : Could not load bitmap!\n");
    Draw({BitmapOp{5, 5, BitmapId::StatusYellow}, BitmapOp{60, 5, BitmapId::PlayI},
          FillOp{{100, 5, 110, 15}, BrushId::Black}});
    EXPECT_EQ(At(5, 5), Pixel(kUntouched));
    EXPECT_EQ(At(60, 5), Pixel(kUntouched));
    EXPECT_EQ(At(100, 5), Pixel(0));  // the rest of the list still draws
    // Windows does not remove a folder that is a process's current directory, so the test steps
    // out of it first.
    SetCurrentDirectoryA("..");
    RemoveDirectoryA(empty.c_str());
}

TEST_F(Replay, ReleaseGivesEveryObjectBack) {
    // Taken after SetUp, so the fixture's own section and device context are in both counts and
    // cancel out.
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    AcquireDrawingResources();
    EXPECT_TRUE(DrawingResourcesHeld());
    const DWORD during = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    ReleaseDrawingResources();
    EXPECT_FALSE(DrawingResourcesHeld());
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
    // 4 fonts, 7 brushes, the palette and 13 bitmaps
    if (before || during) {
        EXPECT_EQ(during - before, 25u);
    }
}

}  // namespace
