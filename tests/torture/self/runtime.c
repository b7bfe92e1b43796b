/* The runtime's own check, run like a torture test: formatted output against
 * the C library's results, the allocator, setjmp, the start-up's constructors
 * and atexit order. Prints each mismatch and aborts at the end if any. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts mismatches instead of stopping at the first, so one run prints them all before main
   aborts. The order of the handlers can only be seen after main returns, so that check sits in a
   handler and aborts by itself. */
static int failures;
static int constructed;

/* Runs before main, through the start-up's .init_array loop; main then looks at the flag. */
__attribute__((constructor)) static void construct(void) { constructed = 1; }

static void check(const char *got, const char *want, const char *what) {
    if (strcmp(got, want)) {
        printf("%s: got \"%s\", want \"%s\"\n", what, got, want);
        ++failures;
    }
}

#define FORMAT(want, ...)                   \
    do {                                    \
        char b[64];                         \
        snprintf(b, sizeof b, __VA_ARGS__); \
        check(b, want, #__VA_ARGS__);       \
    } while (0)

static void formats(void) {
    FORMAT("42|-42|  +7|0007|-3  |ff|FF|0x1f|017|4294967295",
           "%d|%i|%+4d|%04d|%-4d|%x|%X|%#x|%#o|%u", 42, -42, 7, 7, -3, 255, 255, 31, 15,
           4294967295u);
    /* The lowest long long is written as a subtraction because 9223372036854775808 does not fit
       the type. */
    FORMAT("-128|0x7f|0177|18446744073709551615|-9223372036854775808", "%hhd|%#hhx|%#hho|%llu|%lld",
           128, 127, 127, 18446744073709551615ull, -9223372036854775807ll - 1);
    FORMAT("0x8000000|(null)|ab|  abc|x|%", "%p|%s|%.2s|%5s|%c|%%", (void *)0x08000000, (char *)0,
           "abcd", "abc", 'x');
    FORMAT("|0|", "|%.0d%d|", 0, 0);
    /* 2.5 and 3.5 are ties that go to the even neighbours 2 and 4; the last value rounds to zero
       but keeps its sign. */
    FORMAT("3.141593|3.14|2|4|0.5|-0.000", "%f|%.2f|%.0f|%.0f|%.1f|%.3f", 3.14159265, 3.14159, 2.5,
           3.5, 0.5, -0.0001);
    FORMAT("1.234568e+04|1.2E-05|1e+100", "%e|%.1E|%.0e", 12345.678, 0.000012, 1e100);
    FORMAT("0.0001|100|1e+06|1e-05|1.23457e+08|2.5|inf|-nan", "%g|%g|%g|%g|%g|%g|%g|%g", 0.0001,
           100.0, 1e6, 1e-5, 123456789.0, 2.5, __builtin_inf(), -__builtin_nan(""));
    /* Room for three characters and the terminator, while the returned length is still 5. */
    char small[4];
    const int n = snprintf(small, sizeof small, "%s", "hello");
    check(small, "hel", "snprintf cuts");
    if (n != 5) printf("snprintf counts %d, want 5\n", n), ++failures;
}

static jmp_buf env;
static void jump(int v) { longjmp(env, v); }

static int order[2], done;
static void first(void) { order[done++] = 1; }
static void second(void) { order[done++] = 2; }
/* Registered first, so it runs last. */
static void last(void) {
    if (done != 2 || order[0] != 1 || order[1] != 2) abort();
}

int main(void) {
    formats();
    char *a = malloc(3), *b = malloc(100);
    /* Requires 8-byte alignment and no overlap of the two blocks. */
    if (!a || !b || ((unsigned long)a | (unsigned long)b) & 7 || b < a + 3)
        printf("malloc: %p %p\n", a, b), ++failures;
    /* Five bytes, so the terminator is copied too. */
    memcpy(b, "keep", 5);
    b = realloc(b, 1000);
    check(b, "keep", "realloc keeps the contents");
    unsigned *z = calloc(4, sizeof *z);
    if (z[0] | z[1] | z[2] | z[3]) printf("calloc\n"), ++failures;
    /* volatile, so that the value is dependable after longjmp. */
    volatile int count = 0;
    const int r = setjmp(env);
    /* longjmp turns 0 into 1, so setjmp's second return does not jump again. */
    if (r == 0) jump(0);
    if (++count != 1 || r != 1) printf("longjmp(env, 0): %d after %d\n", r, count), ++failures;
    if (strtol("-0x1F", 0, 0) != -31 || strtoul("077", 0, 0) != 63) printf("strtol\n"), ++failures;
    if (!constructed) printf("the constructor did not run\n"), ++failures;
    if (failures) abort();
    /* Handlers run in reverse order of registration: first, second, then last, which checks the
       other two. */
    atexit(last);
    atexit(second);
    atexit(first);
    return 0;
}
