/* A textured quad: a 16x16 8888 checker texture of 4-texel squares, drawn by a
 * through-mode sprite four times its size with nearest filtering and the
 * texture's colours replacing the vertex's. */
#include "ge.h"

static uint32_t list_words[512] __attribute__((aligned(16)));
static struct ge_colour_vertex clear_vertices[2] __attribute__((aligned(16)));
static uint32_t texels[16 * 16] __attribute__((aligned(16)));
struct tv { uint16_t u, v; int16_t x, y, z; };
static struct tv quad[2] __attribute__((aligned(16)));

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    const uint32_t background = 0xFF000000u, a = 0xFF00FFFFu, b = 0xFFFF0000u;
    const int x = 100, y = 50, scale = 4, cell = 4;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) texels[j * 16 + i] = (i / cell + j / cell) % 2 ? b : a;
    quad[0] = (struct tv){0, 0, (int16_t)x, (int16_t)y, 0};
    quad[1] = (struct tv){16, 16, (int16_t)(x + 16 * scale), (int16_t)(y + 16 * scale), 0};

    struct ge_list l;
    ge_begin(&l, list_words);
    ge_setup(&l, 0);
    ge_clear(&l, clear_vertices, background);
    ge(&l, GE_TME, 1);
    ge(&l, GE_TPSM, PSP_PIXEL_8888);
    ge(&l, GE_TMODE, 0);
    ge(&l, GE_TBP0, GE_PHYSICAL(texels));
    ge(&l, GE_TBW0, (GE_PHYSICAL(texels) >> 24) << 16 | 16);
    ge(&l, GE_TSIZE0, 4 | 4 << 8);
    ge(&l, GE_TFLT, 0);
    ge(&l, GE_TWRAP, 0);
    ge(&l, GE_TFUNC, 3 | 1 << 8); /* replace, with the texture's alpha */
    ge(&l, GE_TFLUSH, 0);
    ge_draw(&l, GE_SPRITES, 2, GE_TEX_16 | GE_POS_16 | GE_THROUGH, quad);
    ge(&l, GE_TME, 0);
    int r = ge_run(&l);
    ge_show(0);
    sceDisplayWaitVblankStart();
    print("scene clear %06x\n", ge_rgb(background));
    print("scene checker %d %d %d %d %d %06x %06x\n", x, y, 16 * scale, 16 * scale, cell * scale,
          ge_rgb(a), ge_rgb(b));
    print("list done: %d\n", r);
    return 0;
}
