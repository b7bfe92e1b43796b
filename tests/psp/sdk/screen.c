/* The debug screen: 60 columns by 34 rows of 8x8 characters drawn straight into
 * an 8888 frame buffer (colours as 0xAABBGGRR words, red in the low byte). */
#include "font.h"
#include "psp.h"

enum { COLUMNS = SCREEN_WIDTH / 8, ROWS = SCREEN_HEIGHT / 8 };

static uint32_t *const pixels = PSP_VRAM;
static int column, row;
static uint32_t text_colour = 0xFFFFFFFFu, background = 0xFF000000u;

uint32_t *screen_pixels(void) { return pixels; }

void screen_clear(uint32_t colour) {
    for (int i = 0; i < SCREEN_STRIDE * SCREEN_HEIGHT; ++i) pixels[i] = colour;
    column = row = 0;
}

void screen_init(void) {
    screen_clear(background);
    sceDisplaySetMode(0, SCREEN_WIDTH, SCREEN_HEIGHT);
    sceDisplaySetFrameBuf(pixels, SCREEN_STRIDE, PSP_PIXEL_8888, PSP_SETBUF_NEXTFRAME);
}

void screen_colours(uint32_t text, uint32_t back) {
    text_colour = text;
    background = back;
}

void screen_at(int c, int r) {
    column = c;
    row = r;
}

static void draw_glyph(char c, int x, int y) {
    const unsigned char *glyph = font_glyphs[c >= 32 && c < 127 ? c - 32 : '?' - 32];
    for (int i = 0; i < 8; ++i) {
        uint32_t *line = pixels + (y + i) * SCREEN_STRIDE + x;
        for (int j = 0; j < 8; ++j) line[j] = glyph[i] & (0x80 >> j) ? text_colour : background;
    }
}

/* Past the last row the text starts again at the top. */
void screen_print(const char *text) {
    for (; *text; ++text) {
        if (*text == '\n' || column == COLUMNS) {
            column = 0;
            row = (row + 1) % ROWS;
            if (*text == '\n') continue;
        }
        draw_glyph(*text, column * 8, row * 8);
        ++column;
    }
}

void screen_printf(const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    format_text(text, sizeof text, format, args);
    va_end(args);
    screen_print(text);
}
