// The GTK 3 main window. This file implements:
//  - GUIStart and the window thread, which initialises GTK and runs its loop itself:
//    only that thread ever calls GTK;
//  - the window "VARNEK" with its icon, menu bar and client area;
//  - the translation of GTK events into the window logic's handlers (key codes,
//    client coordinates, sizes, command numbers, timers) and the carrying out of
//    the Effects they return;
//  - the window's picture: a retained image of the client area that paints update
//    where they were asked to, and that GTK copies to the screen; an area that GTK
//    draws for another reason (uncovered by another window) is painted afresh first.
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>

#include "gui/gtk/dialogs.h"
#include "gui/gtk/display.h"
#include "gui/gtk/icon.h"
#include "gui/gtk/replay.h"
#include "gui/gui.h"
#include "gui/input.h"
#include "gui/paint.h"
#include "tools/log.h"

namespace {

// The window thread is asked for 65535 bytes of stack elsewhere in the program's
// design, which is what a Win32 message loop needs. GTK, Pango, fontconfig and the
// file chooser need far more (the chooser alone goes well past 64 KiB), so the
// thread gets the stack that a Linux main thread has by default.
constexpr unsigned kGuiStackSize = 8u << 20;

struct MainWindow {
    GtkWidget* window = nullptr;
    GtkWidget* client = nullptr;  // the drawing area below the menu bar
    // What the client area shows. Like a Win32 window's pixels it keeps whatever was
    // drawn until a paint covers it again: a repaint without erasing leaves the
    // parts that its painters do not draw as they were.
    cairo_surface_t* picture = nullptr;
    cairo_region_t* invalid = nullptr;  // to be painted
    cairo_region_t* erase = nullptr;    // the part of it to fill with the background first
    cairo_region_t* fresh = nullptr;    // painted, and waiting for GTK to draw it
    int width = -1, height = -1;        // the client size the logic last heard of
    bool created = false;
    bool iconified = false;
    guint sizeIdle = 0;
    guint timers[3] = {0, 0, 0};
    GtkWidget* unthrottledItem = nullptr;  // Unthrottled's check item
    bool settingCheck = false;             // its mark is being set from the logic
};

MainWindow win;  // the one main window; window thread only

void Carry(const Effects& effects);

// --- painting ---------------------------------------------------------------------------

// Runs every painter and replays their list onto the picture, clipped to the invalid
// area, then lets GTK copy that area to the screen: at once where it is drawing now
// (`drawing`, if it is), else at its next draw.
void Paint(const cairo_region_t* drawing = nullptr) {
    DrawList list;
    PaintWindow(list);  // always: the painters keep state that the handlers read
    if (win.picture && !cairo_region_is_empty(win.invalid)) {
        cairo_t* cr = cairo_create(win.picture);
        gdk_cairo_region(cr, win.invalid);
        cairo_clip(cr);
        if (!cairo_region_is_empty(win.erase)) {
            SetSourceColour(cr, kBackgroundColour);
            gdk_cairo_region(cr, win.erase);
            cairo_fill(cr);
        }
        ReplayDrawList(cr, list);
        cairo_destroy(cr);
        if (drawing) cairo_region_subtract(win.invalid, drawing);
        gtk_widget_queue_draw_region(win.client, win.invalid);
        cairo_region_union(win.fresh, win.invalid);
    }
    cairo_region_subtract(win.invalid, win.invalid);
    cairo_region_subtract(win.erase, win.erase);
}

// The pixels that a draw covers, in client coordinates.
cairo_region_t* DrawnArea(cairo_t* cr) {
    cairo_region_t* area = cairo_region_create();
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    if (list->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < list->num_rectangles; ++i) {
            const cairo_rectangle_t& r = list->rectangles[i];
            const int left = int(std::floor(r.x)), top = int(std::floor(r.y));
            const cairo_rectangle_int_t pixels{left, top, int(std::ceil(r.x + r.width)) - left,
                                               int(std::ceil(r.y + r.height)) - top};
            cairo_region_union_rectangle(area, &pixels);
        }
    } else if (GdkRectangle box; gdk_cairo_get_clip_rectangle(cr, &box)) {
        cairo_region_union_rectangle(area, &box);
    }
    cairo_rectangle_list_destroy(list);
    return area;
}

void Invalidate(bool whole, const Rect& r, bool erase) {
    const cairo_rectangle_int_t area =
        whole ? cairo_rectangle_int_t{0, 0, win.width, win.height}
              : cairo_rectangle_int_t{r.left, r.top, r.right - r.left, r.bottom - r.top};
    if (area.width <= 0 || area.height <= 0) return;
    cairo_region_union_rectangle(win.invalid, &area);
    if (erase) cairo_region_union_rectangle(win.erase, &area);
    // The paint runs at the next draw, unless the logic asks for it at once.
    gtk_widget_queue_draw_area(win.client, area.x, area.y, area.width, area.height);
}

// Beyond what was painted for it, GTK draws what another window uncovered, or what
// was lost otherwise. On Win32 the system invalidates such an area with erasing and
// the painters draw it afresh, showing the state of now; so they do here.
gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_region_t* drawn = DrawnArea(cr);
    cairo_region_t* exposed = cairo_region_copy(drawn);
    cairo_region_subtract(exposed, win.fresh);
    cairo_region_subtract(win.fresh, drawn);
    cairo_region_union(win.invalid, exposed);
    cairo_region_union(win.erase, exposed);
    if (!cairo_region_is_empty(win.invalid)) Paint(drawn);
    cairo_region_destroy(exposed);
    cairo_region_destroy(drawn);
    if (win.picture) {
        cairo_set_source_surface(cr, win.picture, 0, 0);
        cairo_paint(cr);
    }
    return TRUE;
}

// --- the platform's side of the Effects ---------------------------------------------------

gboolean OnScrollTimer(gpointer) {
    Carry(OnTimer(kTimerScroll));
    return G_SOURCE_CONTINUE;
}

gboolean OnLampTimer(gpointer) {
    Carry(OnTimer(kTimerLamp));
    return G_SOURCE_CONTINUE;
}

gboolean OnFrameTimer(gpointer) {
    Carry(OnTimer(kTimerFrame));
    return G_SOURCE_CONTINUE;
}

class GtkPlatform final : public WindowPlatform {
   public:
    void StopTimers() override {
        for (guint& id : win.timers) {
            if (id) g_source_remove(id);
            id = 0;
        }
    }
    void ReleaseResources() override { ReleaseDrawingResources(); }
    // The outer size is the GTK window's, menu bar included, as a Win32 window's
    // outer size includes its menu. The size change reaches the logic later, when
    // GTK has laid the window out again.
    void SetOuterSize(int width, int height) override {
        gtk_window_resize(GTK_WINDOW(win.window), width, height);
    }
    void Invalidate(const Repaint& r) override { ::Invalidate(r.whole, r.area, r.erase); }
    void PaintNow() override {
        if (!cairo_region_is_empty(win.invalid)) Paint();
    }
    void AcquireResources() override { AcquireDrawingResources(); }
    void StartTimers() override {
        StopTimers();
        win.timers[0] = g_timeout_add(kTimerScrollMs, OnScrollTimer, nullptr);
        win.timers[1] = g_timeout_add(kTimerLampMs, OnLampTimer, nullptr);
        win.timers[2] = g_timeout_add(kTimerFrameMs, OnFrameTimer, nullptr);
    }
    void ShowAbout() override { ShowAboutBox(GTK_WINDOW(win.window)); }
    std::optional<std::string> ChooseFile() override {
        return ChooseRomFile(GTK_WINDOW(win.window));
    }
    // X grabs the pointer for the client area from a button press until the release
    // (GTK's implicit grab): moves and the release outside the window reach it
    // already, in client coordinates, so there is nothing more to take or give back.
    void CapturePointer() override {}
    void ReleasePointer() override {}
    void EndLoop() override { gtk_main_quit(); }
    // Setting the mark activates the item again: the logic is not told of that.
    void CheckUnthrottled(bool on) override {
        if (!win.unthrottledItem) return;
        GtkCheckMenuItem* item = GTK_CHECK_MENU_ITEM(win.unthrottledItem);
        if (bool(gtk_check_menu_item_get_active(item)) == on) return;
        win.settingCheck = true;
        gtk_check_menu_item_set_active(item, on);
        win.settingCheck = false;
    }
};

void Carry(const Effects& effects) {
    GtkPlatform platform;
    CarryOut(effects, platform);
}

// --- sizes ------------------------------------------------------------------------------

// A new client size: a fresh picture (a change of width or height repaints the whole
// client area with erasing, as the Win32 class styles make it), then the logic. On
// the first size the window is created in the logic's sense.
void ApplySize(int width, int height) {
    const bool changed = width != win.width || height != win.height;
    win.width = width;
    win.height = height;
    if (changed) {
        if (win.picture) cairo_surface_destroy(win.picture);
        win.picture = width > 0 && height > 0
                          ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
                          : nullptr;
        Invalidate(true, Rect{}, true);
    }
    if (!win.created) {
        win.created = true;
        Carry(OnCreate(width, height));
    }
    GdkWindow* native = gtk_widget_get_window(win.window);
    const bool maximized = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_MAXIMIZED);
    Carry(OnSize(maximized ? SizeMaximized : SizeRestored, width, height));
}

// Size changes are handed on from an idle step of their own: the logic may resize
// the window, which GTK does not allow in the middle of laying it out. The step runs
// before GTK's next redraw.
gboolean DeliverSize(gpointer) {
    win.sizeIdle = 0;
    if (!win.iconified) {
        ApplySize(gtk_widget_get_allocated_width(win.client),
                  gtk_widget_get_allocated_height(win.client));
    }
    return G_SOURCE_REMOVE;
}

void OnAllocate(GtkWidget*, GdkRectangle* allocation, gpointer) {
    if (win.created && allocation->width == win.width && allocation->height == win.height) return;
    if (!win.sizeIdle)
        win.sizeIdle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, DeliverSize, nullptr, nullptr);
}

// A minimized window has a client area of 0 x 0 for the logic, as on Windows; the
// restored size comes back when it is shown again.
gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer) {
    if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
    win.iconified = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    if (win.iconified) {
        win.width = win.height = 0;
        Carry(OnSize(SizeMinimized, 0, 0));
    } else {
        DeliverSize(nullptr);
    }
    return FALSE;
}

// --- keys and the mouse ---------------------------------------------------------------------

// The logic's key codes are the Win32 virtual-key values. Keys with Alt, and F10,
// are system keys there (they drive the menu bar, as GTK's do), so they are left to
// GTK and not handed to the logic.
int KeyCode(guint keyval) {
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return KeyF1 + int(keyval - GDK_KEY_F1);
    switch (keyval) {
        case GDK_KEY_Left: return KeyLeft;
        case GDK_KEY_Up: return KeyUp;
        case GDK_KEY_Right: return KeyRight;
        case GDK_KEY_Down: return KeyDown;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter: return KeyReturn;
        case GDK_KEY_Shift_R: return KeyRightShift;
        default: break;
    }
    const guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= GDK_KEY_A && upper <= GDK_KEY_Z) || (upper >= GDK_KEY_0 && upper <= GDK_KEY_9))
        return int(upper);  // as the virtual keys 'A'..'Z' and '0'..'9'
    return 0;
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer) {
    if (event->state & GDK_MOD1_MASK) return FALSE;
    const int key = KeyCode(event->keyval);
    // F10 is the window's only while a program runs; else it opens the menu bar.
    if (key == KeyF10 && !TakesKey(key)) return FALSE;
    Carry(OnKeyDown(key));
    // The keys that the window acts on are used up; the others go on to GTK, so that
    // the menu's mnemonics still work.
    return TakesKey(key);
}

gboolean OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer) {
    const int key = KeyCode(event->keyval);
    Carry(OnKeyUp(key));
    return TakesKey(key);
}

gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer) {
    Carry(OnFocusLost());
    return FALSE;
}

int Pixel(double v) {
    return int(std::floor(v));
}  // the pixel that holds v, also left of or above the client

gboolean OnPress(GtkWidget*, GdkEventButton* event, gpointer) {
    // A double click reports a second plain press too; its extra event is not one.
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS)
        Carry(OnLButtonDown(Pixel(event->x), Pixel(event->y)));
    return TRUE;
}

gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer) {
    if (event->button == GDK_BUTTON_PRIMARY) Carry(OnLButtonUp(Pixel(event->x), Pixel(event->y)));
    return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer) {
    Carry(OnMouseMove(Pixel(event->x), Pixel(event->y)));
    return TRUE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer) {
    if (event->detail != GDK_NOTIFY_INFERIOR) Carry(OnMouseLeave());
    return FALSE;
}

// Draws that were waiting go with the window's mapping: when it is shown again,
// all of it is drawn as uncovered.
void OnUnmap(GtkWidget*, gpointer) { cairo_region_subtract(win.fresh, win.fresh); }

void OnDestroy(GtkWidget*, gpointer) { win.window = win.client = win.unthrottledItem = nullptr; }

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
    Carry(OnClose());
    return FALSE;  // the default then destroys the window
}

// --- the window ---------------------------------------------------------------------------

// "&File" becomes "_File"; a literal underscore is doubled.
std::string Mnemonic(const char* text) {
    std::string out;
    for (const char* c = text; *c && *c != '\t'; ++c) {
        if (*c == '&')
            out += '_';
        else if (*c == '_')
            out += "__";
        else
            out += *c;
    }
    return out;
}

void OnMenuItem(GtkMenuItem*, gpointer command) {
    if (!win.settingCheck) Carry(OnCommand(0, GPOINTER_TO_INT(command)));
}

// The menu of the logic's table. The key text after the tab is shown at the right
// of the item as a label only: no accelerator is installed.
GtkWidget* MakeMenuBar() {
    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* popup = nullptr;
    const char* popupName = nullptr;
    for (const MenuItem& item : kMainMenu) {
        if (!popupName || std::string(popupName) != item.popup) {
            popupName = item.popup;
            GtkWidget* top = gtk_menu_item_new_with_mnemonic(Mnemonic(item.popup).c_str());
            popup = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), popup);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        }
        if (!item.text) {
            gtk_menu_shell_append(GTK_MENU_SHELL(popup), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* entry = item.command == CmdUnthrottled
                               ? (win.unthrottledItem = gtk_check_menu_item_new_with_mnemonic(
                                      Mnemonic(item.text).c_str()))
                               : gtk_menu_item_new_with_mnemonic(Mnemonic(item.text).c_str());
        if (const char* keys = std::strchr(item.text, '\t')) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(keys + 1, &key, &mods);
            if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(entry)); GTK_IS_ACCEL_LABEL(label))
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
        }
        g_signal_connect(entry, "activate", G_CALLBACK(OnMenuItem), GINT_TO_POINTER(item.command));
        gtk_menu_shell_append(GTK_MENU_SHELL(popup), entry);
    }
    return bar;
}

void SetIcon(GtkWindow* window) {
    GList* pictures = nullptr;
    for (const IconImage& image : kIconImages) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (loader && gdk_pixbuf_loader_write(loader, image.data, image.size, nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
                pictures = g_list_append(pictures, g_object_ref(pixbuf));
        }
        if (loader) g_object_unref(loader);
    }
    gtk_window_set_icon_list(window, pictures);
    g_list_free_full(pictures, g_object_unref);
}

void CreateMainWin() {
    win.invalid = cairo_region_create();
    win.erase = cairo_region_create();
    win.fresh = cairo_region_create();

    win.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(win.window);
    gtk_window_set_title(window, kWindowTitle);
    gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
    gtk_window_move(window, kWindowX, kWindowY);
    SetIcon(window);

    win.client = gtk_drawing_area_new();
    gtk_widget_set_hexpand(win.client, TRUE);
    gtk_widget_set_vexpand(win.client, TRUE);
    gtk_widget_add_events(win.client, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                          GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), MakeMenuBar(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), win.client, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);

    g_signal_connect(win.client, "draw", G_CALLBACK(OnDraw), nullptr);
    g_signal_connect(win.client, "size-allocate", G_CALLBACK(OnAllocate), nullptr);
    g_signal_connect(win.client, "unmap", G_CALLBACK(OnUnmap), nullptr);
    g_signal_connect(win.client, "button-press-event", G_CALLBACK(OnPress), nullptr);
    g_signal_connect(win.client, "button-release-event", G_CALLBACK(OnRelease), nullptr);
    g_signal_connect(win.client, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
    g_signal_connect(win.client, "leave-notify-event", G_CALLBACK(OnLeave), nullptr);
    g_signal_connect(win.window, "key-press-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(win.window, "key-release-event", G_CALLBACK(OnKeyRelease), nullptr);
    g_signal_connect(win.window, "focus-out-event", G_CALLBACK(OnFocusOut), nullptr);
    g_signal_connect(win.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
    g_signal_connect(win.window, "window-state-event", G_CALLBACK(OnWindowState), nullptr);
    g_signal_connect(win.window, "destroy", G_CALLBACK(OnDestroy), nullptr);
    gtk_widget_show_all(win.window);
}

void GUI(void*) {
    // X11 also on Wayland desktops (through XWayland): it is the backend the layer is
    // tested on, and the one where a lost display ends only this thread (GDK's
    // Wayland backend ends the whole process).
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        printerror("Could not open the display: there is no window");
        return;
    }
    KeepRunningWithoutDisplay();
    CreateMainWin();
    gtk_main();
    // Quit ends the loop without closing: the window goes with its thread.
    if (win.sizeIdle) g_source_remove(win.sizeIdle);
    GtkPlatform().StopTimers();
    if (win.window) gtk_widget_destroy(win.window);
    gdk_display_flush(gdk_display_get_default());
}

}  // namespace

bool GUIStart() { return StartGuiThread(GUI, kGuiStackSize); }
