/* Two frame buffers swapped over six frames: each frame is drawn into the buffer
 * not shown, then shown from the next vertical blank. Every frame has a clear
 * colour and a square of its own; the scene lines of the last frame describe the
 * picture at the end, and the other buffer still holds the frame before it. */
#include "ge.h"

static uint32_t list_words[2][256] __attribute__((aligned(16)));
static struct ge_colour_vertex vertices[2][4] __attribute__((aligned(16)));

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    const uint32_t buffer_size = SCREEN_STRIDE * SCREEN_HEIGHT * 4;
    const int frames = 6;
    for (int frame = 0; frame < frames; ++frame) {
        int b = frame % 2;
        uint32_t clear = 0xFF000000u | (uint32_t)(frame * 40) << 8 | (uint32_t)(200 - frame * 30);
        int x = 20 + 70 * frame, y = 100;
        struct ge_list l;
        ge_begin(&l, list_words[b]);
        ge_setup(&l, (uint32_t)b * buffer_size);
        ge_clear(&l, vertices[b], clear);
        vertices[b][2] = (struct ge_colour_vertex){0xFFFFFFFFu, (int16_t)x, (int16_t)y, 0, 0};
        vertices[b][3] = (struct ge_colour_vertex){0xFFFFFFFFu, (int16_t)(x + 50), (int16_t)(y + 50), 0, 0};
        ge_draw(&l, GE_SPRITES, 2, GE_COLOUR_8888 | GE_POS_16 | GE_THROUGH, &vertices[b][2]);
        if (ge_run(&l) < 0) print("frame %d: the list failed\n", frame);
        ge_show((uint32_t)b * buffer_size);
        sceDisplayWaitVblankStart();
        void *shown = 0;
        int stride = 0, format = -1;
        sceDisplayGetFrameBuf(&shown, &stride, &format, 0);
        print("frame %d shows buffer %d: %s\n", frame, b,
              GE_PHYSICAL(shown) == GE_PHYSICAL((char *)PSP_VRAM + b * buffer_size) ? "yes" : "no");
        if (frame == frames - 1) {
            print("scene clear %06x\n", ge_rgb(clear));
            print("scene rect %d %d 50 50 ffffff\n", x, y);
        }
    }
    /* The buffer not shown holds the fifth frame's square. */
    const uint32_t *other = (const uint32_t *)((char *)PSP_VRAM + ((frames - 2) % 2) * buffer_size);
    int x = 20 + 70 * (frames - 2);
    print("other buffer holds the frame before: %s\n",
          other[125 * SCREEN_STRIDE + x + 25] == 0xFFFFFFFFu ? "yes" : "no");
    return 0;
}
