/* The SDK's small C library: memory and string helpers (the compiler may call
 * memset and memcpy on its own), a formatter, standard output, and the start
 * that crt0.S hands over to. */
#include "psp.h"

void *memset(void *to, int value, unsigned long size) {
    unsigned char *p = to;
    while (size--) *p++ = (unsigned char)value;
    return to;
}

/* Copies upwards from the lowest address, so the two ranges must not overlap with `to` above
   `from`: later source bytes would already be overwritten. */
void *memcpy(void *to, const void *from, unsigned long size) {
    unsigned char *d = to;
    const unsigned char *s = from;
    while (size--) *d++ = *s++;
    return to;
}

/* Bytes compare as unsigned, so 0x80 ranks above 0x7F. Equal ranges and a size of 0 give 0. */
int memcmp(const void *a, const void *b, unsigned long size) {
    const unsigned char *x = a, *y = b;
    for (; size; --size, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

unsigned long strlen(const char *s) {
    unsigned long n = 0;
    while (s[n]) ++n;
    return n;
}

int strcmp(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return (unsigned char)*a - (unsigned char)*b;
}

/* The output of format_text: characters past the room are counted, not kept. */
struct sink { char *out; unsigned size, length; };

/* The test keeps one place free for the NUL: with size 4, indexes 0 to 2 are stored and a fourth
   character is just counted. Size 0 stores nothing, so `out` is not touched. */
static void put(struct sink *s, char c) {
    if (s->length + 1 < s->size) s->out[s->length] = c;
    ++s->length;
}

/* The digits come out lowest first and are printed back from the end; the do loop gives zero its
   one digit. The sign counts towards the width and goes before zeros but after spaces: -5 in width
   4 is "-005" or "  -5". */
static void put_number(struct sink *s, unsigned value, unsigned base, int upper, int negative,
                       int width, char pad) {
    char digits[12];
    int n = 0;
    do {
        unsigned d = value % base;
        digits[n++] = (char)(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
        value /= base;
    } while (value);
    int length = n + negative;
    if (negative && pad == '0') put(s, '-');
    for (; width > length; --width) put(s, pad);
    if (negative && pad != '0') put(s, '-');
    while (n) put(s, digits[--n]);
}

int format_text(char *out, unsigned size, const char *format, va_list args) {
    struct sink s = {out, size, 0};
    for (const char *f = format; *f; ++f) {
        if (*f != '%') {
            put(&s, *f);
            continue;
        }
        ++f;
        char pad = ' ';
        if (*f == '0') pad = '0', ++f;
        int width = 0;
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        switch (*f) {
            case 'd': {
                int v = va_arg(args, int);
                /* Negating as unsigned also handles the lowest int, whose magnitude 2147483648
                   does not fit an int. */
                put_number(&s, v < 0 ? 0u - (unsigned)v : (unsigned)v, 10, 0, v < 0, width, pad);
                break;
            }
            case 'u': put_number(&s, va_arg(args, unsigned), 10, 0, 0, width, pad); break;
            case 'x': put_number(&s, va_arg(args, unsigned), 16, 0, 0, width, pad); break;
            case 'X': put_number(&s, va_arg(args, unsigned), 16, 1, 0, width, pad); break;
            case 'p':
                put(&s, '0'), put(&s, 'x');
                put_number(&s, (unsigned)(uintptr_t)va_arg(args, void *), 16, 0, 0, 8, '0');
                break;
            case 'c': put(&s, (char)va_arg(args, int)); break;
            case 's': {
                const char *t = va_arg(args, const char *);
                int length = (int)strlen(t);
                for (; width > length; --width) put(&s, ' ');
                while (*t) put(&s, *t++);
                break;
            }
            case '%': put(&s, '%'); break;
            /* Steps back so that the loop's own ++f lands on the NUL again and ends, instead of
               running past it. */
            case '\0': --f; break; /* a lone % at the end */
            default: put(&s, '%'), put(&s, *f); break;
        }
    }
    /* s.length may exceed the room, so the NUL then goes into the last byte. */
    if (size) out[s.length < size ? s.length : size - 1] = '\0';
    return (int)s.length;
}

int format(char *out, unsigned size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = format_text(out, size, format, args);
    va_end(args);
    return n;
}

int print(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = format_text(text, sizeof text, format, args);
    va_end(args);
    /* format_text returns the untruncated length; without this limit the write would read past the
       end of `text`. */
    if (n >= (int)sizeof text) n = sizeof text - 1;
    return sceIoWrite(sceKernelStdout(), text, (unsigned)n);
}

extern char __bss_start[], __bss_end[];

/* The argument block into argc/argv: NUL-terminated strings, one after another. */
enum { MAX_ARGS = 16 };
/* One more than MAX_ARGS, for the null pointer that ends argv. */
static char *arg_pointers[MAX_ARGS + 1];

/* The clearing must come first: arg_pointers is itself zero-initialised static data, and clearing
   later would wipe argv. For example, args 6 with "ab", NUL, "cd", NUL gives argc 2, with pointers
   at offsets 0 and 3. Strings past the sixteenth are dropped, and main's result is not used. */
void sdk_start(unsigned args, char *argp) {
    memset(__bss_start, 0, (unsigned long)(__bss_end - __bss_start));
    int argc = 0;
    for (unsigned at = 0; at < args && argc < MAX_ARGS;) {
        arg_pointers[argc++] = argp + at;
        while (at < args && argp[at]) ++at;
        ++at;
    }
    arg_pointers[argc] = 0;
    main(argc, arg_pointers);
    sceKernelExitGame();
}
