// The drawing side of the GTK layer: fonts, bitmaps and the replay of a drawing list.
//  - fonts: the four cell heights and weights as DejaVu faces, sized so that a
//    character cell (ascent plus descent) is the given height in pixels;
//  - bitmaps: the gfx/ files as pixbufs, drawn at their own size;
//  - replay: fills, opaque texts and bitmap copies with cairo.
#include "gui/gtk/replay.h"

#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>

#include "gui/paint.h"

namespace {

// Named faces, so that every machine with the set-up's font package draws the same
// glyphs (a generic "monospace" resolves to whatever else happens to be installed).
constexpr const char* kProportionalFace = "DejaVu Sans";
constexpr const char* kFixedFace = "DejaVu Sans Mono";

PangoFontDescription* fonts[kFontCount];
cairo_font_options_t* fontOptions[kFontCount];
GdkPixbuf* bitmaps[kBitmapCount];

// Pango sizes fonts by their em square; the window's fonts are given by the height of
// a character cell, as a Win32 font with a positive height is. Measure once at the
// em size and scale.
PangoFontDescription* MakeFont(const FontSpec& spec, const cairo_font_options_t* options) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, spec.fixedPitch ? kFixedFace : kProportionalFace);
    pango_font_description_set_weight(font,
                                      spec.weight >= 700 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    const double cell = spec.height * double(PANGO_SCALE);
    pango_font_description_set_absolute_size(font, cell);

    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_font_options(context, options);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
    const int measured =
        pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    g_object_unref(context);
    if (measured > 0) pango_font_description_set_absolute_size(font, cell * cell / measured);
    return font;
}

// Antialiased fonts are smoothed with grey levels and light hinting; the others with
// full hinting, closer to a plain bitmap face. Both are set here rather than taken
// from the desktop's settings, so a screenshot is the same on every machine.
cairo_font_options_t* MakeFontOptions(const FontSpec& spec) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(
        options, spec.antialiased ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    return options;
}

// The window's texts are byte strings in the Win32 "A" sense; bytes above 0x7F are
// read as Latin-1, so that any byte draws as some character and Pango always gets
// valid UTF-8.
std::string ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

void Fill(cairo_t* cr, const FillOp& op) {
    const Rect& r = op.rect;
    if (r.right <= r.left || r.bottom <= r.top) return;
    SetSourceColour(cr, BrushColour(op.brush));
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
}

// An opaque text: the character cells are filled with the background colour first,
// then the glyphs are drawn with the top of the cell at y.
void Text(cairo_t* cr, PangoLayout* layout, const TextOp& op) {
    const int f = static_cast<int>(op.font);
    if (!fonts[f] || op.text.empty()) return;
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), fontOptions[f]);
    pango_layout_context_changed(layout);
    pango_layout_set_font_description(layout, fonts[f]);
    const std::string text = ToUtf8(op.text);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);

    SetSourceColour(cr, ColourValue(op.backColour));
    cairo_rectangle(cr, op.x, op.y, logical.width, FontSpecOf(op.font).height);
    cairo_fill(cr);
    SetSourceColour(cr, ColourValue(op.textColour));
    cairo_move_to(cr, op.x, op.y);
    pango_cairo_show_layout(cr, layout);
}

void Picture(cairo_t* cr, const BitmapOp& op) {
    GdkPixbuf* pixbuf = bitmaps[static_cast<int>(op.bitmap)];
    if (!pixbuf) return;  // its file did not load
    gdk_cairo_set_source_pixbuf(cr, pixbuf, op.x, op.y);
    cairo_rectangle(cr, op.x, op.y, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    cairo_fill(cr);
}

// The screen's colours as a cairo image (0x00RRGGBB words), copied unscaled.
void Frame(cairo_t* cr, const FrameOp& op) {
    if (!op.pixels || op.width <= 0 || op.height <= 0 ||
        op.pixels->size() < std::size_t(op.width) * std::size_t(op.height))
        return;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, op.width, op.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < op.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < op.width; ++x) {
            const Rgba c = (*op.pixels)[std::size_t(y) * std::size_t(op.width) + std::size_t(x)];
            row[x] = std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_save(cr);
    cairo_set_source_surface(cr, image, op.x, op.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, op.x, op.y, op.width, op.height);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

}  // namespace

void AcquireDrawingResources() {
    for (int f = 0; f < kFontCount; ++f) {
        const FontSpec spec = FontSpecOf(static_cast<FontId>(f));
        fontOptions[f] = MakeFontOptions(spec);
        fonts[f] = MakeFont(spec, fontOptions[f]);
    }
    LoadBitmaps([](BitmapId bitmap, const char* file) {
        GdkPixbuf*& slot = bitmaps[static_cast<int>(bitmap)];
        slot = gdk_pixbuf_new_from_file(file, nullptr);
        return slot != nullptr;
    });
}

void ReleaseDrawingResources() {
    for (int f = 0; f < kFontCount; ++f) {
        if (fonts[f]) pango_font_description_free(fonts[f]);
        if (fontOptions[f]) cairo_font_options_destroy(fontOptions[f]);
        fonts[f] = nullptr;
        fontOptions[f] = nullptr;
    }
    for (GdkPixbuf*& pixbuf : bitmaps) {
        if (pixbuf) g_object_unref(pixbuf);
        pixbuf = nullptr;
    }
}

void SetSourceColour(cairo_t* cr, uint colour) {
    const Rgb rgb = ColourRgb(colour);
    cairo_set_source_rgb(cr, rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0);
}

void ReplayDrawList(cairo_t* cr, const DrawList& list) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    for (const DrawOp& op : list) {
        if (const auto* fill = std::get_if<FillOp>(&op))
            Fill(cr, *fill);
        else if (const auto* text = std::get_if<TextOp>(&op))
            Text(cr, layout, *text);
        else if (const auto* picture = std::get_if<BitmapOp>(&op))
            Picture(cr, *picture);
        else if (const auto* frame = std::get_if<FrameOp>(&op))
            Frame(cr, *frame);
    }
    g_object_unref(layout);
}
