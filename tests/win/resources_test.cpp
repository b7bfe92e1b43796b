/*
 * Reads the menu and the icon back from the resources of the running executable, so they must be
 * linked into the test program itself. The menu test flattens the loaded bar into a list of items
 * and compares it with the table in kMainMenu. The icon test starts from the group's directory,
 * follows each entry's id to its image and checks that the two agree on size and depth.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "gui/input.h"

namespace {

struct Item {
    std::string popup, text;
    int command;
    // Lets the test compare whole vectors, so a missing, extra or reordered item fails as well as
    // a changed one.
    bool operator==(const Item&) const = default;
};

std::string Text(HMENU menu, UINT position) {
    char text[128] = {};
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

// The menu bar is built from the program's own resource, as the window class does.
TEST(Resources, MenuHoldsEveryItemOfTheTableInOrder) {
    HMENU bar = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kMenuResource));
    ASSERT_NE(bar, nullptr);
    std::vector<Item> found;
    for (int p = 0; p < GetMenuItemCount(bar); ++p) {
        HMENU popup = GetSubMenu(bar, p);
        ASSERT_NE(popup, nullptr) << "top-level entry " << p << " is not a popup";
        for (int i = 0; i < GetMenuItemCount(popup); ++i) {
            MENUITEMINFOA info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE | MIIM_ID;
            ASSERT_TRUE(GetMenuItemInfoA(popup, UINT(i), TRUE, &info));
            const bool separator = info.fType & MFT_SEPARATOR;
            // A separator is recorded with empty text and command 0, whatever id the menu gives
            // it; a table row with null text is turned into empty text below to match.
            found.push_back({Text(bar, UINT(p)), separator ? "" : Text(popup, UINT(i)),
                             separator ? 0 : int(info.wID)});
        }
    }
    // A loaded menu that belongs to no window is not freed by the system before the program ends.
    DestroyMenu(bar);
    std::vector<Item> expected;
    for (const MenuItem& m : kMainMenu)
        expected.push_back({m.popup, m.text ? m.text : "", m.command});
    EXPECT_EQ(found, expected);
}

#pragma pack(push, 2)
// The fields take 14 bytes. Without the packing to 2 the size would round up to 16, and every
// entry after the first would be read from the wrong place.
struct GroupEntry {  // an icon group's directory entry, as resources store it
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

const void* Resource(LPCSTR type, LPCSTR name) {
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, name, type);
    // The pointer leads into the loaded module, so callers have nothing to free.
    return found ? LockResource(LoadResource(self, found)) : nullptr;
}

TEST(Resources, IconHasFourImagesOf32BitsAtEachSize) {
    const auto* group = static_cast<const WORD*>(
        Resource(MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEA(kIconResource)));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group[1], 1);  // an icon, not a cursor
    ASSERT_EQ(group[2], 4);
    // The directory starts with three words (reserved, type and count), and the entries follow at
    // once.
    const auto* entries = reinterpret_cast<const GroupEntry*>(group + 3);
    const int sizes[] = {64, 48, 32, 16};
    for (int i = 0; i < 4; ++i) {
        const GroupEntry& e = entries[i];
        EXPECT_EQ(e.width, sizes[i]);
        EXPECT_EQ(e.height, sizes[i]);
        EXPECT_EQ(e.bitCount, 32);
        const auto* image = static_cast<const BITMAPINFOHEADER*>(
            Resource(MAKEINTRESOURCEA(3) /* RT_ICON */, MAKEINTRESOURCEA(e.id)));
        ASSERT_NE(image, nullptr) << sizes[i];
        EXPECT_EQ(image->biWidth, sizes[i]);
        EXPECT_EQ(image->biHeight, 2 * sizes[i]);  // picture and mask
        EXPECT_EQ(image->biBitCount, 32);
        // Each size is a picture of its own, not a blank: some pixel is opaque.
        const auto* pixels = reinterpret_cast<const BYTE*>(image + 1);
        bool opaque = false;
        // Each pixel takes 4 bytes with alpha last, so byte 4 * p + 3 is the opacity of pixel p.
        for (int p = 0; p < sizes[i] * sizes[i]; ++p) opaque = opaque || pixels[4 * p + 3] == 255;
        EXPECT_TRUE(opaque) << sizes[i];
    }
    // The class icon loads at every size the resource holds.
    for (int size : sizes)
        EXPECT_NE(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kIconResource), IMAGE_ICON,
                             size, size, 0),
                  nullptr)
            << size;
}

}  // namespace
