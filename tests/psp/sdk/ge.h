/* Display lists for the console's graphics engine, built by the test programs
 * themselves: each command a word of an 8-bit command number and a 24-bit
 * argument, from the engine's published command set. The helpers below cover
 * what the programs draw: a frame buffer, clears, sprites in through mode (screen
 * coordinates), textures, and lit triangles in transform mode.
 *
 * A program also prints what it draws as `scene` lines (see scene()), from the
 * same values it builds its lists from, so a test can paint the expected picture. */
#ifndef PSP_GE_H
#define PSP_GE_H

#include "psp.h"

enum ge_command {
    GE_NOP = 0x00,
    GE_VADDR = 0x01,
    GE_PRIM = 0x04,
    GE_END = 0x0C,
    GE_FINISH = 0x0F,
    GE_BASE = 0x10,
    GE_VTYPE = 0x12,
    GE_REGION1 = 0x15,
    GE_REGION2 = 0x16,
    GE_LTE = 0x17,
    GE_LE0 = 0x18,
    GE_BCE = 0x1D,
    GE_TME = 0x1E,
    GE_ABE = 0x21,
    GE_ATE = 0x22,
    GE_ZTE = 0x23,
    GE_WORLDN = 0x3A,
    GE_WORLDD = 0x3B,
    GE_VIEWN = 0x3C,
    GE_VIEWD = 0x3D,
    GE_PROJN = 0x3E,
    GE_PROJD = 0x3F,
    GE_VSCX = 0x42,
    GE_VSCY = 0x43,
    GE_VSCZ = 0x44,
    GE_VTCX = 0x45,
    GE_VTCY = 0x46,
    GE_VTCZ = 0x47,
    GE_OFFX = 0x4C,
    GE_OFFY = 0x4D,
    GE_SHADE = 0x50,
    GE_CMAT = 0x53,
    GE_EMC = 0x54,
    GE_AMC = 0x55,
    GE_DMC = 0x56,
    GE_SMC = 0x57,
    GE_AMA = 0x58,
    GE_ALC = 0x5C,
    GE_ALA = 0x5D,
    GE_LMODE = 0x5E,
    GE_LT0 = 0x5F,
    GE_LXP0 = 0x63,
    GE_LYP0 = 0x64,
    GE_LZP0 = 0x65,
    GE_LCA0 = 0x7B,
    GE_LCB0 = 0x7C,
    GE_LCC0 = 0x7D,
    GE_LAC0 = 0x8F,
    GE_LDC0 = 0x90,
    GE_LSC0 = 0x91,
    GE_FFACE = 0x9B,
    GE_FBP = 0x9C,
    GE_FBW = 0x9D,
    GE_ZBP = 0x9E,
    GE_ZBW = 0x9F,
    GE_TBP0 = 0xA0,
    GE_TBW0 = 0xA8,
    GE_TSIZE0 = 0xB8,
    GE_TMAP = 0xC0,
    GE_TMODE = 0xC2,
    GE_TPSM = 0xC3,
    GE_TFLT = 0xC6,
    GE_TWRAP = 0xC7,
    GE_TFUNC = 0xC9,
    GE_TFLUSH = 0xCB,
    GE_TSYNC = 0xCC,
    GE_FPF = 0xD2,
    GE_CLEAR = 0xD3,
    GE_SCISSOR1 = 0xD4,
    GE_SCISSOR2 = 0xD5,
    GE_NEARZ = 0xD6,
    GE_FARZ = 0xD7,
    GE_ZTST = 0xDE,
    GE_ALPHA = 0xDF,
    GE_ZMSK = 0xE7,
    GE_PMSKC = 0xE8,
    GE_PMSKA = 0xE9,
};

/* Primitive kinds of GE_PRIM (bits 16-18; the vertex count in bits 0-15). */
enum { GE_TRIANGLES = 3, GE_SPRITES = 6 };

/* The vertex type word: which components a vertex has, in the order weights,
 * texture coordinates, colour, normal, position, each aligned to its own size. */
#define GE_TEX_16 (2u << 0)
#define GE_COLOUR_5650 (4u << 2)
#define GE_COLOUR_5551 (5u << 2)
#define GE_COLOUR_4444 (6u << 2)
#define GE_COLOUR_8888 (7u << 2)
#define GE_NORMAL_FLOAT (3u << 5)
#define GE_POS_16 (2u << 7)
#define GE_POS_FLOAT (3u << 7)
#define GE_THROUGH (1u << 23)

/* The engine's addresses are physical: no uncached-mirror bits. */
#define GE_PHYSICAL(p) ((uint32_t)(uintptr_t)(p)&0x0FFFFFFFu)

struct ge_list {
    uint32_t *start, *at;
};

static inline void ge_begin(struct ge_list *l, uint32_t *words) { l->start = l->at = words; }

static inline void ge(struct ge_list *l, unsigned command, uint32_t argument) {
    *l->at++ = command << 24 | (argument & 0xFFFFFFu);
}

/* A float argument: the float's upper 24 bits. */
static inline uint32_t ge_float(float f) {
    union {
        float f;
        uint32_t u;
    } v = {f};
    return v.u >> 8;
}

/* Points the next GE_VADDR (or texture, or buffer) at an address: its bits 24-27
 * in GE_BASE, the rest in the command. */
static inline void ge_vertices(struct ge_list *l, const void *vertices) {
    ge(l, GE_BASE, (GE_PHYSICAL(vertices) >> 24) << 16);
    ge(l, GE_VADDR, GE_PHYSICAL(vertices));
}

static inline void ge_draw(struct ge_list *l, unsigned kind, unsigned count, uint32_t vtype,
                           const void *vertices) {
    ge(l, GE_VTYPE, vtype);
    ge_vertices(l, vertices);
    ge(l, GE_PRIM, kind << 16 | count);
}

/* The frame buffer at an offset in video memory, 8888, stride 512, the whole
 * screen as drawing region and scissor, and every blend and test off. */
static inline void ge_setup(struct ge_list *l, uint32_t vram_offset) {
    ge(l, GE_FBP, vram_offset & 0xFFFFFF);
    ge(l, GE_FBW, SCREEN_STRIDE); /* bits 16-23 zero: the buffers are in video memory */
    ge(l, GE_FPF, PSP_PIXEL_8888);
    ge(l, GE_REGION1, 0);
    ge(l, GE_REGION2, (SCREEN_WIDTH - 1) | (SCREEN_HEIGHT - 1) << 10);
    ge(l, GE_SCISSOR1, 0);
    ge(l, GE_SCISSOR2, (SCREEN_WIDTH - 1) | (SCREEN_HEIGHT - 1) << 10);
    ge(l, GE_OFFX, (2048 - SCREEN_WIDTH / 2) << 4);
    ge(l, GE_OFFY, (2048 - SCREEN_HEIGHT / 2) << 4);
    ge(l, GE_PMSKC, 0);
    ge(l, GE_PMSKA, 0);
    const unsigned off[] = {GE_LTE, GE_BCE, GE_TME, GE_ABE, GE_ATE, GE_ZTE};
    for (unsigned i = 0; i < sizeof off / sizeof off[0]; ++i) ge(l, off[i], 0);
}

/* A through-mode vertex with an 8888 colour and 16-bit screen coordinates. */
struct ge_colour_vertex {
    uint32_t colour;
    int16_t x, y, z, pad;
};

/* Clears the colour buffer to a colour (0xAABBGGRR): clear mode on, a sprite
 * over the whole screen whose colour is the clear colour, clear mode off. */
static inline void ge_clear(struct ge_list *l, struct ge_colour_vertex v[2], uint32_t colour) {
    v[0] = (struct ge_colour_vertex){colour, 0, 0, 0, 0};
    v[1] = (struct ge_colour_vertex){colour, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};
    ge(l, GE_CLEAR, 1 | (1u << 8) | (1u << 9));
    ge_draw(l, GE_SPRITES, 2, GE_COLOUR_8888 | GE_POS_16 | GE_THROUGH, v);
    ge(l, GE_CLEAR, 0);
}

/* Ends a list, queues it and waits until the engine has run it. */
static inline int ge_run(struct ge_list *l) {
    ge(l, GE_FINISH, 0);
    ge(l, GE_END, 0);
    sceKernelDcacheWritebackInvalidateAll();
    int id = sceGeListEnQueue(l->start, 0, -1, 0);
    if (id < 0) {
        print("sceGeListEnQueue: %08X\n", (unsigned)id);
        return id;
    }
    return sceGeListSync(id, 0);
}

/* Shows a buffer of video memory (an offset from its start) from the next frame. */
static inline void ge_show(uint32_t vram_offset) {
    sceDisplaySetFrameBuf((char *)PSP_VRAM + vram_offset, SCREEN_STRIDE, PSP_PIXEL_8888,
                          PSP_SETBUF_NEXTFRAME);
}

/* 0xAABBGGRR as the RRGGBB of a scene line. */
static inline unsigned ge_rgb(uint32_t colour) {
    return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

#endif
