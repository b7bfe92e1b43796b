/* A lit triangle in transform mode: identity world, view and projection
 * matrices, a viewport onto the whole screen, one directional white diffuse light
 * 60 degrees off the triangle's normal, so each lit pixel takes half the
 * material's diffuse colour (the cosine of 60 degrees). The scene lines name
 * points inside (that colour, within two rounding steps) and outside (the clear
 * colour). */
#include "ge.h"

static uint32_t list_words[512] __attribute__((aligned(16)));
static struct ge_colour_vertex clear_vertices[2] __attribute__((aligned(16)));
struct nv { float nx, ny, nz, x, y, z; };
static struct nv triangle[3] __attribute__((aligned(16)));

static void matrix(struct ge_list *l, unsigned select, unsigned data, int rows) {
    ge(l, select, 0);
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < rows; ++row) ge(l, data, ge_float(row == column ? 1.0f : 0.0f));
}

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    const uint32_t background = 0xFF202020u, diffuse = 0xFF2080E0u, lit = 0xFF104070u;
    triangle[0] = (struct nv){0.0f, 0.0f, 1.0f, -0.5f, -0.5f, 0.0f};
    triangle[1] = (struct nv){0.0f, 0.0f, 1.0f, 0.5f, -0.5f, 0.0f};
    triangle[2] = (struct nv){0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f};

    struct ge_list l;
    ge_begin(&l, list_words);
    ge_setup(&l, 0);
    ge_clear(&l, clear_vertices, background);
    matrix(&l, GE_WORLDN, GE_WORLDD, 3);
    matrix(&l, GE_VIEWN, GE_VIEWD, 3);
    matrix(&l, GE_PROJN, GE_PROJD, 4);
    /* NDC x, y in [-1, 1] onto the screen, y up; screen = 2048 + scale * ndc - offset. */
    ge(&l, GE_VSCX, ge_float(SCREEN_WIDTH / 2));
    ge(&l, GE_VSCY, ge_float(-SCREEN_HEIGHT / 2));
    ge(&l, GE_VSCZ, ge_float(-32000.0f));
    ge(&l, GE_VTCX, ge_float(2048.0f));
    ge(&l, GE_VTCY, ge_float(2048.0f));
    ge(&l, GE_VTCZ, ge_float(32767.0f));
    ge(&l, GE_NEARZ, 0);
    ge(&l, GE_FARZ, 0xFFFF);
    ge(&l, GE_SHADE, 0);
    ge(&l, GE_LTE, 1);
    ge(&l, GE_LE0, 1);
    ge(&l, GE_LMODE, 0);
    ge(&l, GE_LT0, 0);               /* diffuse, directional */
    ge(&l, GE_LXP0, ge_float(0.0f)); /* towards the light, a unit vector */
    ge(&l, GE_LYP0, ge_float(0.8660254f));
    ge(&l, GE_LZP0, ge_float(0.5f));
    ge(&l, GE_LAC0, 0);
    ge(&l, GE_LDC0, 0xFFFFFF);
    ge(&l, GE_LSC0, 0);
    ge(&l, GE_ALC, 0);
    ge(&l, GE_ALA, 0xFF);
    ge(&l, GE_CMAT, 0);              /* material colours from the commands, not vertices */
    ge(&l, GE_EMC, 0);
    ge(&l, GE_AMC, 0);
    ge(&l, GE_AMA, 0xFF);
    ge(&l, GE_DMC, diffuse & 0xFFFFFF);
    ge(&l, GE_SMC, 0);
    ge_draw(&l, GE_TRIANGLES, 3, GE_NORMAL_FLOAT | GE_POS_FLOAT, triangle);
    ge(&l, GE_LTE, 0);
    int r = ge_run(&l);
    ge_show(0);
    sceDisplayWaitVblankStart();
    /* The triangle covers (120, 204), (360, 204), (240, 68) on the screen. */
    static const int inside[][2] = {{240, 150}, {200, 190}, {280, 190}, {240, 90}};
    static const int outside[][2] = {{10, 10}, {150, 100}, {330, 100}, {240, 230}, {470, 260}};
    for (int i = 0; i < 4; ++i) print("scene near %d %d %06x 2\n", inside[i][0], inside[i][1], ge_rgb(lit));
    for (int i = 0; i < 5; ++i) print("scene near %d %d %06x 0\n", outside[i][0], outside[i][1], ge_rgb(background));
    print("list done: %d\n", r);
    return 0;
}
