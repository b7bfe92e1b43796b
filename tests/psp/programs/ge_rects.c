/* A clear and rectangles of each vertex colour format (5650, 5551, 4444, 8888),
 * drawn as through-mode sprites by display lists of the program's own. The
 * colours use only full and empty channels, which every format holds exactly. */
#include "ge.h"

static uint32_t list_words[512] __attribute__((aligned(16)));
static struct ge_colour_vertex clear_vertices[2] __attribute__((aligned(16)));

struct v16 { uint16_t colour; int16_t x, y, z; };
static struct v16 v16s[3][2] __attribute__((aligned(16)));
static struct ge_colour_vertex v32s[2] __attribute__((aligned(16)));

/* A colour as each 16-bit format stores it, from one of eight full/empty ones. */
static uint16_t pack(uint32_t c, unsigned format) {
    unsigned r = c & 0xFF ? 1 : 0, g = c >> 8 & 0xFF ? 1 : 0, b = c >> 16 & 0xFF ? 1 : 0;
    switch (format) {
        case PSP_PIXEL_5650: return (uint16_t)(r * 0x1F | g * 0x3F << 5 | b * 0x1F << 11);
        case PSP_PIXEL_5551: return (uint16_t)(r * 0x1F | g * 0x1F << 5 | b * 0x1F << 10 | 1u << 15);
        default: return (uint16_t)(r * 0xF | g * 0xF << 4 | b * 0xF << 8 | 0xFu << 12);
    }
}

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    const uint32_t background = 0xFF800000u; /* blue 0x80: a clear is exact in 8888 */
    static const struct { unsigned format; uint32_t vtype; int x, y, w, h; uint32_t colour; } rects[] = {
        {PSP_PIXEL_5650, GE_COLOUR_5650, 20, 30, 100, 60, 0xFF0000FFu},
        {PSP_PIXEL_5551, GE_COLOUR_5551, 140, 30, 100, 60, 0xFF00FF00u},
        {PSP_PIXEL_4444, GE_COLOUR_4444, 260, 30, 100, 60, 0xFFFFFF00u},
        {PSP_PIXEL_8888, GE_COLOUR_8888, 380, 30, 80, 200, 0xFFFFFFFFu},
    };
    struct ge_list l;
    ge_begin(&l, list_words);
    ge_setup(&l, 0);
    ge_clear(&l, clear_vertices, background);
    print("scene clear %06x\n", ge_rgb(background));
    for (int i = 0; i < 4; ++i) {
        int x = rects[i].x, y = rects[i].y, x2 = x + rects[i].w, y2 = y + rects[i].h;
        if (i < 3) {
            uint16_t c = pack(rects[i].colour, rects[i].format);
            v16s[i][0] = (struct v16){c, (int16_t)x, (int16_t)y, 0};
            v16s[i][1] = (struct v16){c, (int16_t)x2, (int16_t)y2, 0};
            ge_draw(&l, GE_SPRITES, 2, rects[i].vtype | GE_POS_16 | GE_THROUGH, v16s[i]);
        } else {
            v32s[0] = (struct ge_colour_vertex){rects[i].colour, (int16_t)x, (int16_t)y, 0, 0};
            /* The second corner above and left of the first: the same rectangle. */
            v32s[1] = v32s[0];
            v32s[0].x = (int16_t)x2, v32s[0].y = (int16_t)y2;
            ge_draw(&l, GE_SPRITES, 2, rects[i].vtype | GE_POS_16 | GE_THROUGH, v32s);
        }
        print("scene rect %d %d %d %d %06x\n", x, y, rects[i].w, rects[i].h, ge_rgb(rects[i].colour));
    }
    int r = ge_run(&l);
    ge_show(0);
    sceDisplayWaitVblankStart();
    print("list done: %d\n", r);
    return 0;
}
