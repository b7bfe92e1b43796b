/* A CPU-bound floating-point kernel, the same C for the PSP program and for the
 * host: FRAMES frames of a Mandelbrot set in single floats, each a step deeper,
 * shaded by the iteration count and the final distance (a square root), painted
 * as 8888 pixels into a 480x272 picture of stride `stride`. Returns a checksum of
 * every pixel of every frame. Single floats only and no fused operations, so both
 * builds compute the same bits. */
#ifndef FPBENCH_H
#define FPBENCH_H

#include <stdint.h>

#ifndef FRAMES
#define FRAMES 2
#endif
enum { WIDTH = 480, HEIGHT = 272, ITERATIONS = 48 };

static uint32_t shade(int n, float distance) {
    if (n == ITERATIONS) return 0xFF000000u;
    int glow = (int)(__builtin_sqrtf(distance) * 16.0f);
    if (glow > 255) glow = 255;
    uint32_t r = (uint32_t)(n * 5) & 0xFF, g = (uint32_t)glow, b = (uint32_t)(255 - n * 5) & 0xFF;
    return 0xFF000000u | b << 16 | g << 8 | r;
}

static uint32_t render(uint32_t *pixels, int stride) {
    uint32_t sum = 2166136261u;
    float scale = 3.0f / WIDTH;
    for (int frame = 0; frame < FRAMES; ++frame) {
        float ci = -0.2f - scale * (HEIGHT / 2);
        for (int y = 0; y < HEIGHT; ++y) {
            float cr = -0.75f - scale * (WIDTH / 2);
            uint32_t *line = pixels + y * stride;
            for (int x = 0; x < WIDTH; ++x) {
                float zr = 0.0f, zi = 0.0f, r2 = 0.0f, i2 = 0.0f;
                int n = 0;
                while (n < ITERATIONS && r2 + i2 < 16.0f) {
                    zi = 2.0f * zr * zi + ci;
                    zr = r2 - i2 + cr;
                    r2 = zr * zr;
                    i2 = zi * zi;
                    ++n;
                }
                uint32_t colour = shade(n, r2 + i2);
                line[x] = colour;
                sum = (sum ^ colour) * 16777619u;
                cr += scale;
            }
            ci += scale;
        }
        scale *= 0.8f;
    }
    return sum;
}

#endif
