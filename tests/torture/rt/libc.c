/* The C library of a torture test, on bare metal: the process's start and end,
 * output into a buffer, a bump allocator, and the string, memory and conversion
 * functions the tests call. Built with -ffreestanding, so that the compiler
 * turns none of these loops back into calls of themselves. */
#include <ctype.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* A test that defines one of these functions itself keeps its own. */
#define WEAK __attribute__((weak))

/* Linux on 32-bit MIPS (o32) numbers its system calls from 4000, so exit is 4000 + 1 and write is
   4000 + 4. */
#define SYS_exit 4001
#define SYS_write 4004

/* From start.S. */
void torture_break_exit(int status) __attribute__((noreturn));
void torture_break_abort(void) __attribute__((noreturn));
long torture_syscall3(long number, long a, long b, long c);

int main(int argc, char **argv);

/* Everything the test prints, read back after a bare run with --dump. Under
 * Linux it goes to standard output when the test ends, so both runs can be
 * compared. Output past the buffer's end is counted in torture_out_len only. */
char torture_out[8192]; /* torture.py reads this many bytes */
unsigned torture_out_len;
/* 1 under qemu-mipsel, 0 under varnek-run: chosen by start.S. */
static int torture_linux;

struct torture_file {
    int fd;
};
static FILE files[3] = {{0}, {1}, {2}};
FILE *stdin = &files[0], *stdout = &files[1], *stderr = &files[2];

/* The length grows even when the character is dropped, so a total above 8192 shows that output was
   cut. The bytes already stored are never overwritten. */
static void emit(char c) {
    if (torture_out_len < sizeof torture_out) torture_out[torture_out_len] = c;
    ++torture_out_len;
}

/* On bare metal this does nothing: the text stays in torture_out to be read from memory. Under
   Linux one write sends it to descriptor 1, so text meant for stderr goes there too. */
static void flush_output(void) {
    if (!torture_linux) return;
    /* torture_out_len can exceed the buffer, so the write is capped at the bytes really stored. */
    unsigned n = torture_out_len < sizeof torture_out ? torture_out_len : sizeof torture_out;
    torture_syscall3(SYS_write, 1, (long)torture_out, n);
}

/* ---- start and end ---- */

typedef void (*init_fn)(void);
extern init_fn __init_array_start[], __init_array_end[];
extern init_fn __fini_array_start[], __fini_array_end[];

static init_fn exit_fns[32];
static int exit_count;

/* Takes up to 32 handlers and returns -1 once the table is full. exit takes them from the top, so
   the last one registered runs first. */
WEAK int atexit(void (*fn)(void)) {
    if (exit_count == sizeof exit_fns / sizeof exit_fns[0]) return -1;
    exit_fns[exit_count++] = fn;
    return 0;
}

/* Ends the test without running handlers or destructors. The flush must come before the system
   call, which does not return; the break is the bare-metal way out. */
void _exit(int status) {
    flush_output();
    if (torture_linux) torture_syscall3(SYS_exit, status, 0, 0);
    torture_break_exit(status);
}

/* Runs the atexit handlers, then the .fini_array entries from last to first, and leaves through
   _exit, so whatever they print is still flushed. The count drops before each call: a handler that
   registers another gets it run next, and one that calls exit again is not run twice. */
void exit(int status) {
    while (exit_count > 0) exit_fns[--exit_count]();
    for (init_fn *f = __fini_array_end; f != __fini_array_start;) (*--f)();
    _exit(status);
}

/* Under Linux the status a shell shows for SIGABRT: a failure no test exits with. */
void abort(void) {
    /* Flushed here because abort bypasses _exit; without it a failing test would lose its messages
       under Linux. */
    flush_output();
    if (torture_linux) torture_syscall3(SYS_exit, 134, 0, 0);
    torture_break_abort();
}

/* Runs the constructors in array order, then main, and passes main's result to exit, so returning
   from main also runs the handlers. on_linux is stored first, because a constructor may already
   print, exit or abort, and those paths depend on it. */
void torture_start(int on_linux) {
    static char name[] = "torture";
    static char *argv[] = {name, 0};
    torture_linux = on_linux;
    for (init_fn *f = __init_array_start; f != __init_array_end; ++f) (*f)();
    exit(main(1, argv));
}

/* Trampolines flush the cache through this; both runs see stores to code. */
WEAK int _flush_cache(char *addr, int bytes, int cache) {
    (void)addr, (void)bytes, (void)cache;
    return 0;
}

/* ---- signals: no source of them, only raise ---- */

static sighandler_t handlers[32];

/* Accepts signals 1 to 31 and returns the handler that was there before, so a caller can restore
   it. Signal 0 and numbers from 32 up give SIG_ERR and leave the table alone. */
WEAK sighandler_t signal(int sig, sighandler_t handler) {
    if (sig <= 0 || sig >= 32) return SIG_ERR;
    sighandler_t old = handlers[sig];
    handlers[sig] = handler;
    return old;
}

/* Calls the handler directly, as an ordinary function on the caller's stack, and returns 0 once it
   comes back. The handler stays installed afterwards. A signal left at its default ends the test
   through abort, whichever signal it is. */
WEAK int raise(int sig) {
    if (sig <= 0 || sig >= 32) return -1;
    sighandler_t h = handlers[sig];
    if (h == SIG_IGN) return 0;
    if (h == SIG_DFL) abort();
    h(sig);
    return 0;
}

/* ---- memory: a bump allocator from _end to a safety gap below the stack ---- */

extern char _end[];
static char *heap_next = _end;
#define HEAP_LIMIT ((char *)0x09F00000) /* the top 1 MiB stays for the stack */

/* Each block keeps its size before it, for realloc. */
WEAK void *malloc(size_t n) {
    /* Rounds the size up to a multiple of 16 and adds 16 bytes for the header: 3 bytes take 16 +
       16 = 32, and 100 take 112 + 16 = 128. Totals are multiples of 16, so each block keeps the
       alignment of the first. */
    const size_t total = ((n + 15) & ~(size_t)15) + 16;
    /* n is tested by itself as well because n + 15 can wrap: for n = 0xFFFFFFFF the total comes
       out as 16 and would pass the second test. On failure heap_next does not move, so a smaller
       request can still succeed. */
    if (n > (size_t)(HEAP_LIMIT - heap_next) || total > (size_t)(HEAP_LIMIT - heap_next)) return 0;
    char *block = heap_next;
    heap_next += total;
    *(size_t *)block = n;
    /* The caller's pointer lies 16 bytes into the block, and realloc steps back the same 16 to
       find the size. Both must change together. malloc(0) still takes a header, so it gives a
       pointer of its own. */
    return block + 16;
}

/* Blocks are not reused, so a test's total allocation, not its peak, must fit in the heap. */
WEAK void free(void *p) { (void)p; }

WEAK void *calloc(size_t n, size_t size) {
    /* The division catches a product that would wrap to a small size. The test of size keeps a
       zero from being a divisor. */
    if (size && n > (size_t)-1 / size) return 0;
    void *p = malloc(n * size);
    if (p) memset(p, 0, n * size);
    return p;
}

/* Moves to a new block even when shrinking, and copies the smaller of the two sizes. p must come
   from this allocator, because its header is read. If there is no room the result is null and the
   old block keeps its contents. */
WEAK void *realloc(void *p, size_t n) {
    if (!p) return malloc(n);
    const size_t old = *(size_t *)((char *)p - 16);
    void *q = malloc(n);
    if (q) memcpy(q, p, old < n ? old : n);
    return q;
}

/* ---- memory and strings ---- */

WEAK void *memcpy(void *d, const void *s, size_t n) {
    unsigned char *dp = d;
    const unsigned char *sp = s;
    while (n--) *dp++ = *sp++;
    return d;
}

WEAK void *mempcpy(void *d, const void *s, size_t n) { return (char *)memcpy(d, s, n) + n; }

WEAK void *memmove(void *d, const void *s, size_t n) {
    unsigned char *dp = d;
    const unsigned char *sp = s;
    /* With the destination below the source, a forward copy reads each byte before it is
       overwritten. Otherwise the copy runs from the end down, for the same reason. */
    if (dp < sp) {
        while (n--) *dp++ = *sp++;
    } else {
        while (n--) dp[n] = sp[n];
    }
    return d;
}

WEAK void *memset(void *d, int c, size_t n) {
    unsigned char *dp = d;
    while (n--) *dp++ = (unsigned char)c;
    return d;
}

WEAK int memcmp(const void *a, const void *b, size_t n) {
    const unsigned char *x = a, *y = b;
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

WEAK void *memchr(const void *s, int c, size_t n) {
    for (const unsigned char *p = s; n; --n, ++p)
        if (*p == (unsigned char)c) return (void *)p;
    return 0;
}

WEAK size_t strlen(const char *s) {
    const char *p = s;
    while (*p) ++p;
    return (size_t)(p - s);
}

/* Tests the index before reading, so an array of n bytes needs no terminator. The %s conversion
   with a precision relies on this. */
WEAK size_t strnlen(const char *s, size_t n) {
    size_t i = 0;
    while (i < n && s[i]) ++i;
    return i;
}

/* Returns the address of the copied terminator, not the start of d; strcpy discards that and
   returns d. */
WEAK char *stpcpy(char *d, const char *s) {
    while ((*d = *s++)) ++d;
    return d;
}

WEAK char *strcpy(char *d, const char *s) {
    stpcpy(d, s);
    return d;
}

/* Fills the rest of the n bytes with zeros after a short string. When s has n characters or more,
   no terminator is written. */
WEAK char *strncpy(char *d, const char *s, size_t n) {
    size_t i = 0;
    for (; i < n && s[i]; ++i) d[i] = s[i];
    for (; i < n; ++i) d[i] = 0;
    return d;
}

WEAK char *strcat(char *d, const char *s) {
    strcpy(d + strlen(d), s);
    return d;
}

/* Appends at most n characters and then a terminator, so d needs room for strlen(d) + n + 1 bytes. */
WEAK char *strncat(char *d, const char *s, size_t n) {
    char *p = d + strlen(d);
    while (n-- && *s) *p++ = *s++;
    *p = 0;
    return d;
}

WEAK int strcmp(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    /* Compared as unsigned char, so bytes from 0x80 up sort after ASCII whether or not plain char
       is signed. */
    return (unsigned char)*a - (unsigned char)*b;
}

WEAK int strncmp(const char *a, const char *b, size_t n) {
    for (; n; --n, ++a, ++b)
        if (*a != *b || !*a) return (unsigned char)*a - (unsigned char)*b;
    return 0;
}

WEAK char *strchr(const char *s, int c) {
    for (;; ++s) {
        /* The match is tested before the end of the string, so searching for 0 finds the
           terminator. strrchr keeps the same order for the same reason. */
        if (*s == (char)c) return (char *)s;
        if (!*s) return 0;
    }
}

WEAK char *strrchr(const char *s, int c) {
    const char *last = 0;
    for (;; ++s) {
        if (*s == (char)c) last = s;
        if (!*s) return (char *)last;
    }
}

WEAK char *strstr(const char *h, const char *n) {
    const size_t len = strlen(n);
    for (; *h; ++h)
        if (!strncmp(h, n, len)) return (char *)h;
    /* Reached with an empty n only if h is empty too, and then the match is h itself. For a longer
       h the loop has already matched zero characters at its start. */
    return len ? 0 : (char *)h;
}

/* The test of s[i] is needed: strchr also finds the terminator of accept, so without it the scan
   would run past the end of s. strcspn needs its test to stop there as well. */
WEAK size_t strspn(const char *s, const char *accept) {
    size_t i = 0;
    while (s[i] && strchr(accept, s[i])) ++i;
    return i;
}

WEAK size_t strcspn(const char *s, const char *reject) {
    size_t i = 0;
    while (s[i] && !strchr(reject, s[i])) ++i;
    return i;
}

WEAK char *strpbrk(const char *s, const char *accept) {
    s += strcspn(s, accept);
    return *s ? (char *)s : 0;
}

WEAK char *strdup(const char *s) {
    const size_t n = strlen(s) + 1;
    char *d = malloc(n);
    return d ? memcpy(d, s, n) : 0;
}

WEAK void bzero(void *d, size_t n) { memset(d, 0, n); }
WEAK int bcmp(const void *a, const void *b, size_t n) { return memcmp(a, b, n); }
/* The source comes first here, the reverse of memmove. Going through memmove lets the two areas
   overlap. */
WEAK void bcopy(const void *s, void *d, size_t n) { memmove(d, s, n); }
WEAK char *index(const char *s, int c) { return strchr(s, c); }
WEAK char *rindex(const char *s, int c) { return strrchr(s, c); }

/* Counts bits from 1, with 0 meaning that none is set: 8 is shifted three times and gives 4. The
   zero test keeps the loop from running forever, and the shift is unsigned so that a negative v
   brings in zeros. */
WEAK int ffs(int v) {
    if (!v) return 0;
    int n = 1;
    for (unsigned u = (unsigned)v; !(u & 1); u >>= 1) ++n;
    return n;
}

/* ---- characters, in the C locale ---- */

WEAK int isdigit(int c) { return c >= '0' && c <= '9'; }
WEAK int isupper(int c) { return c >= 'A' && c <= 'Z'; }
WEAK int islower(int c) { return c >= 'a' && c <= 'z'; }
WEAK int isalpha(int c) { return isupper(c) || islower(c); }
WEAK int isalnum(int c) { return isalpha(c) || isdigit(c); }
WEAK int isxdigit(int c) { return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
/* The range from tab to carriage return also covers newline, vertical tab and form feed. */
WEAK int isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
WEAK int isprint(int c) { return c >= 0x20 && c < 0x7F; }
WEAK int isgraph(int c) { return c > 0x20 && c < 0x7F; }
WEAK int iscntrl(int c) { return (c >= 0 && c < 0x20) || c == 0x7F; }
WEAK int ispunct(int c) { return isgraph(c) && !isalnum(c); }
WEAK int toupper(int c) { return islower(c) ? c - 'a' + 'A' : c; }
WEAK int tolower(int c) { return isupper(c) ? c - 'A' + 'a' : c; }

/* ---- numbers ---- */

WEAK int abs(int v) { return v < 0 ? -v : v; }
WEAK long labs(long v) { return v < 0 ? -v : v; }
WEAK long long llabs(long long v) { return v < 0 ? -v : v; }

/* Skips white space, takes one optional sign, settles the base and then gathers digits until one
   does not fit the base. strtol, atoi and atol are casts of this result, so a change here reaches
   them all, and %g as well, which reads its exponent through strtol. */
WEAK unsigned long strtoul(const char *s, char **end, int base) {
    const char *p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const int neg = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        /* The leading 0 is not skipped but read as a digit, so a plain "0" counts as a number.
           "077" gives 7 * 8 + 7 = 63. */
        base = *p == '0' ? 8 : 10;
    }
    unsigned long v = 0;
    const char *digits = p;
    for (;; ++p) {
        /* Letters count from 10 in either case. 99 is above any base up to 36, so other
           characters, the terminator included, end the loop. */
        int d = *p >= '0' && *p <= '9'   ? *p - '0'
                : *p >= 'a' && *p <= 'z' ? *p - 'a' + 10
                : *p >= 'A' && *p <= 'Z' ? *p - 'A' + 10
                                         : 99;
        if (d >= base) break;
        v = v * (unsigned long)base + (unsigned long)d;
    }
    /* With no digits read, end points back to the start of s, before the white space and sign that
       were skipped. */
    if (end) *end = (char *)(p == digits ? s : p);
    /* Negation is unsigned and strtol casts the result: "-0x1F" gives 2^32 - 31 in the guest's
       32-bit long, which becomes -31. */
    return neg ? -v : v;
}

WEAK long strtol(const char *s, char **end, int base) { return (long)strtoul(s, end, base); }
WEAK int atoi(const char *s) { return (int)strtol(s, 0, 10); }
WEAK long atol(const char *s) { return strtol(s, 0, 10); }

static unsigned long rand_state = 1;
WEAK void srand(unsigned seed) { rand_state = seed; }
WEAK int rand(void) {
    /* A linear congruential step that wraps at 32 bits; the shift then keeps the result within
       RAND_MAX. From the initial state 1 the state becomes 1103527590 and the first result is
       551763795. The same seed repeats the same sequence. */
    rand_state = rand_state * 1103515245u + 12345u;
    return (int)(rand_state >> 1);
}

WEAK char *getenv(const char *name) {
    (void)name;
    return 0;
}

static void swap_bytes(char *a, char *b, size_t n) {
    while (n--) {
        const char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Insertion sort: the tests sort a handful of elements. */
WEAK void qsort(void *base, size_t n, size_t size, int (*cmp)(const void *, const void *)) {
    char *b = base;
    for (size_t i = 1; i < n; ++i)
        for (size_t j = i; j > 0 && cmp(b + (j - 1) * size, b + j * size) > 0; --j)
            swap_bytes(b + (j - 1) * size, b + j * size, size);
}

/* ---- formatted output ---- */

/* Where formatted text goes: the output buffer, or a caller's string of room
 * `size` (snprintf counts on past it). */
struct sink {
    /* A null s selects the output buffer, and size is then unused. count is the length of the full
       text, stored or not. */
    char *s;
    size_t size, count;
};

/* Stops storing one short of size, which leaves room for the terminator vsnprintf adds. With size
   4, "hello" stores "hel" while count still reaches 5. */
static void put(struct sink *k, char c) {
    if (!k->s)
        emit(c);
    else if (k->count + 1 < k->size)
        k->s[k->count] = c;
    ++k->count;
}

/* A zero or negative n writes nothing, so put_field can pass the padding of a field already wider
   than its width. */
static void put_n(struct sink *k, char c, int n) {
    while (n-- > 0) put(k, c);
}

struct spec {
    int left, plus, space, alt, zero, width, precision; /* precision -1: none */
};

/* A converted field: prefix (sign, 0x), zeros, digits, padded to the width. */
static void put_field(struct sink *k, const struct spec *f, const char *prefix, const char *body,
                      int len, int zeros) {
    const int plen = (int)strlen(prefix);
    const int pad = f->width - plen - zeros - len;
    if (!f->left && !f->zero) put_n(k, ' ', pad);
    for (const char *p = prefix; *p; ++p) put(k, *p);
    /* Zero padding goes after the prefix and space padding before it: -5 under %04d becomes
       "-005", under %4d "  -5". */
    if (!f->left && f->zero) put_n(k, '0', pad);
    put_n(k, '0', zeros);
    for (int i = 0; i < len; ++i) put(k, body[i]);
    if (f->left) put_n(k, ' ', pad);
}

/* Takes the magnitude and the sign separately, so one path serves signed and unsigned values of up
   to 64 bits. f is a copy, so its flags can be changed here. */
static void put_integer(struct sink *k, struct spec f, unsigned long long v, int negative,
                        char conv) {
    const unsigned base = conv == 'o' ? 8 : conv == 'x' || conv == 'X' || conv == 'p' ? 16 : 10;
    const char *digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[24];
    int len = 0;
    /* Digits fill buf from its end, lowest first, so they need no reversing. 24 places hold the
       longest case, 22 octal digits. A value of 0 yields no digits at all; its 0 comes from zeros
       below. */
    for (unsigned long long u = v; u; u /= base) buf[sizeof buf - 1 - len++] = digits[u % base];
    /* A precision already fixes the number of digits, so the 0 flag is ignored and the width is
       padded with spaces. */
    if (f.precision >= 0) f.zero = 0;
    if (f.precision == 0 && v == 0) len = 0;
    /* 42 with precision 5 gets 5 - 2 = 3 zeros. The value 0 gets one without a precision, and none
       under %.0d, which prints nothing. Without a precision 42 gives 0 - 2, raised to 0 on the
       next line. */
    int zeros = (f.precision > len ? f.precision : (f.precision < 0 && !v ? 1 : 0)) - len;
    if (zeros < 0) zeros = 0;
    const char *prefix = negative ? "-" : f.plus ? "+" : f.space ? " " : "";
    if (conv == 'o' || conv == 'u' || conv == 'x' || conv == 'X' || conv == 'p') prefix = "";
    /* For octal, # asks for a leading 0, added only when the precision has not supplied one: 15
       gives "017". */
    if (f.alt && conv == 'o' && zeros == 0 && (len == 0 || buf[sizeof buf - len] != '0')) zeros = 1;
    /* # puts no prefix on a hexadecimal zero, but %p writes 0x even for a null pointer. */
    if ((f.alt && v && (conv == 'x' || conv == 'X')) || conv == 'p')
        prefix = conv == 'X' ? "0X" : "0x";
    put_field(k, &f, prefix, buf + sizeof buf - len, len, zeros);
}

/* v >= 0 rounded to an integer, a tie to the even one; `odd_above` says the
 * digit the rounding carries into is odd when v has no integer part of its own. */
static unsigned long long round_even(double v, int odd_above) {
    unsigned long long n = (unsigned long long)v;
    const double rest = v - (double)n;
    if (rest > 0.5 || (rest == 0.5 && ((n & 1) || (n == 0 && odd_above)))) ++n;
    return n;
}

/* The decimal digits of v >= 0 with `precision` digits after the point
 * (%f), rounded half up from the double's value; values up to 1e18 are
 * exact to the digit. */
static int fixed_digits(double v, int precision, char *out, int room) {
    double scale = 1;
    for (int i = 0; i < precision; ++i) scale *= 10;
    double whole = v;
    int exp10 = 0;
    while (whole >= 1e18) whole /= 10, ++exp10;
    unsigned long long ip = (unsigned long long)whole;
    const double frac = exp10 ? 0 : v - (double)ip;
    /* Without decimals the tie depends on the integer part, so its parity is passed on. 2.5 has
       the even 2 and stays 2; 3.5 has the odd 3, so fp becomes 1 and the carry below makes it 4. */
    unsigned long long fp = round_even(frac * scale, precision ? 0 : ip & 1);
    /* A fraction rounded up to a whole unit moves into the integer part: 1.999 with two decimals
       gives fp = 100, which becomes 2.00. */
    if ((double)fp >= scale) fp = 0, ++ip;
    char ibuf[24];
    int n = 0;
    do ibuf[n++] = (char)('0' + ip % 10), ip /= 10;
    while (ip);
    int len = 0;
    while (n && len < room) out[len++] = ibuf[--n];
    for (int i = 0; i < exp10 && len < room; ++i) out[len++] = '0';
    if (precision > 0 && len < room) out[len++] = '.';
    /* Written from the last place to the first, which keeps the leading zeros of the fraction:
       3.05 with two decimals has fp = 5 and gives "05". Digits past room are skipped but still
       divided away. */
    for (int i = precision - 1; i >= 0; --i) {
        if (len + i < room) out[len + i] = (char)('0' + fp % 10);
        fp /= 10;
    }
    len += precision;
    return len < room ? len : room;
}

/* %e: one digit, the point, `precision` digits, e, sign and two or more digits. */
static int exp_digits(double v, int precision, int alt, char conv, char *out, int room) {
    int e = 0;
    /* Zero has no exponent to look for, and the second loop would never end on it. Other values
       are brought into [1, 10), with e counting the steps. */
    if (v != 0) {
        while (v >= 10) v /= 10, ++e;
        while (v < 1) v *= 10, --e;
    }
    double scale = 1;
    for (int i = 0; i < precision; ++i) scale *= 10;
    unsigned long long m = round_even(v * scale, 0);
    /* Rounding can add a digit: 9.99 with one decimal gives m = 100, which becomes 10 with e one
       higher, so the text is 1.0e+01. */
    if ((double)m >= 10 * scale) m /= 10, ++e;
    char buf[40];
    int len = 0;
    char mant[24];
    int n = 0;
    do mant[n++] = (char)('0' + m % 10), m /= 10;
    while (m);
    buf[len++] = mant[--n];
    if (precision > 0 || alt) buf[len++] = '.';
    while (n) buf[len++] = mant[--n];
    buf[len++] = conv == 'E' || conv == 'G' ? 'E' : 'e';
    buf[len++] = e < 0 ? '-' : '+';
    const int ae = e < 0 ? -e : e;
    /* The hundreds digit appears only when needed, so the exponent has two digits or three: e-05,
       e+100. */
    if (ae >= 100) buf[len++] = (char)('0' + ae / 100);
    buf[len++] = (char)('0' + ae / 10 % 10);
    buf[len++] = (char)('0' + ae % 10);
    if (len > room) len = room;
    memcpy(out, buf, (size_t)len);
    return len;
}

/* Drops the zeros that end the mantissa, which is the first `from` characters, and closes the gap
   before the exponent. "1.20000e+08" with from = 7 becomes "1.2e+08". Without a point nothing is
   removed, since the zeros of "100000" are part of the number. */
static int strip_zeros(char *s, int len, int from) {
    if (!memchr(s, '.', (size_t)from)) return len;
    int end = from;
    while (end > 0 && s[end - 1] == '0') --end;
    if (end > 0 && s[end - 1] == '.') --end;
    memmove(s + end, s + from, (size_t)(len - from));
    return len - (from - end);
}

static void put_float(struct sink *k, struct spec f, double v, char conv) {
    /* The sign bit is read instead of comparing with 0, so -0.0 and a negative NaN keep their
       minus. */
    const int negative = __builtin_signbit(v);
    if (negative) v = -v;
    const char *prefix = negative ? "-" : f.plus ? "+" : f.space ? " " : "";
    const int upper = conv == 'F' || conv == 'E' || conv == 'G';
    if (__builtin_isnan(v) || __builtin_isinf(v)) {
        /* Zeros in front of inf or nan would make no sense, so the width is filled with spaces. */
        f.zero = 0;
        const char *t = __builtin_isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        put_field(k, &f, prefix, t, 3, 0);
        return;
    }
    int precision = f.precision < 0 ? 6 : f.precision;
    char buf[401];
    int len;
    if (conv == 'f' || conv == 'F') {
        len = fixed_digits(v, precision, buf, sizeof buf - 1);
    } else if (conv == 'e' || conv == 'E') {
        len = exp_digits(v, precision, f.alt, conv, buf, sizeof buf - 1);
    } else {
        /* %g: %e's exponent picks the style; trailing zeros go unless #. */
        if (precision == 0) precision = 1;
        /* The exponent is read from the rounded text, so a carry into a new digit counts. The
           terminator added next is for strtol, which is why one byte of buf is held back. */
        len = exp_digits(v, precision - 1, 0, conv, buf, sizeof buf - 1);
        buf[len] = 0;
        const char *ep = memchr(buf, upper ? 'E' : 'e', (size_t)len);
        const int x = (int)strtol(ep + 1, 0, 10);
        /* With the default precision 6, 0.0001 has x = -4 and is written with 6 - 1 + 4 = 9
           decimals, then stripped to "0.0001". 123456789 has x = 8 and keeps the exponent form,
           1.23457e+08. */
        if (x >= -4 && x < precision) {
            len = fixed_digits(v, precision - 1 - x, buf, sizeof buf - 1);
            if (!f.alt) len = strip_zeros(buf, len, len);
        } else if (!f.alt) {
            len = strip_zeros(buf, len, (int)(ep - buf));
        }
    }
    put_field(k, &f, prefix, buf, len, 0);
}

/* Copies plain text and, for each %, reads flags, width, precision and size in that order before
   fetching the argument. Arguments must be taken with the type the size names, or those after them
   are read from the wrong place. Returns the length of the full text. */
static int format(struct sink *k, const char *fmt, va_list ap) {
    for (; *fmt; ++fmt) {
        if (*fmt != '%') {
            put(k, *fmt);
            continue;
        }
        struct spec f = {0, 0, 0, 0, 0, 0, -1};
        for (;; ++fmt) {
            /* Looks one character ahead, so fmt rests on the % or the last flag, and the step
               after the loop reaches the width. */
            const char c = fmt[1];
            if (c == '-')
                f.left = 1;
            else if (c == '+')
                f.plus = 1;
            else if (c == ' ')
                f.space = 1;
            else if (c == '#')
                f.alt = 1;
            else if (c == '0')
                f.zero = 1;
            else
                break;
        }
        ++fmt;
        if (*fmt == '*') {
            f.width = va_arg(ap, int);
            /* A negative width from an argument means left alignment with its absolute value. */
            if (f.width < 0) f.left = 1, f.width = -f.width;
            ++fmt;
        } else {
            while (*fmt >= '0' && *fmt <= '9') f.width = f.width * 10 + *fmt++ - '0';
        }
        if (*fmt == '.') {
            ++fmt;
            f.precision = 0;
            if (*fmt == '*') {
                f.precision = va_arg(ap, int);
                /* A negative precision from an argument counts as none given, while a point
                   without digits means 0. */
                if (f.precision < 0) f.precision = -1;
                ++fmt;
            } else {
                while (*fmt >= '0' && *fmt <= '9') f.precision = f.precision * 10 + *fmt++ - '0';
            }
        }
        if (f.left) f.zero = 0;
        int size = 0; /* -2 hh, -1 h, 0 int, 1 long, 2 long long */
        for (;; ++fmt) {
            if (*fmt == 'h')
                --size;
            else if (*fmt == 'l')
                ++size;
            else if (*fmt == 'L' || *fmt == 'q' || *fmt == 'j')
                size = 2;
            else if (*fmt == 'z' || *fmt == 't')
                size = 1;
            else
                break;
        }
        const char conv = *fmt;
        /* A format that ends inside a conversion stops here, before the loop's ++fmt could step
           past the terminator. */
        if (!conv) break;
        switch (conv) {
            case 'd':
            case 'i': {
                long long v = size >= 2   ? va_arg(ap, long long)
                              : size == 1 ? va_arg(ap, long)
                                          : va_arg(ap, int);
                /* char and short arrive promoted to int, so the value is fetched as int and cut
                   afterwards: 128 under %hhd becomes -128. */
                if (size == -1) v = (short)v;
                if (size <= -2) v = (signed char)v;
                /* Negated as unsigned, because the most negative long long has no positive
                   counterpart; it gives 2^63 without overflow. */
                put_integer(k, f, v < 0 ? -(unsigned long long)v : (unsigned long long)v, v < 0,
                            conv);
                break;
            }
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                unsigned long long v = size >= 2   ? va_arg(ap, unsigned long long)
                                       : size == 1 ? va_arg(ap, unsigned long)
                                                   : va_arg(ap, unsigned);
                if (size == -1) v = (unsigned short)v;
                if (size <= -2) v = (unsigned char)v;
                put_integer(k, f, v, 0, conv);
                break;
            }
            case 'p': put_integer(k, f, (uintptr_t)va_arg(ap, void *), 0, conv); break;
            case 'c': {
                const char c = (char)va_arg(ap, int);
                f.zero = 0;
                put_field(k, &f, "", &c, 1, 0);
                break;
            }
            case 's': {
                const char *s = va_arg(ap, const char *);
                if (!s) s = "(null)";
                f.zero = 0;
                /* With a precision the string is read no further than that many bytes, so it may
                   lack a terminator. */
                put_field(k, &f, "", s,
                          (int)(f.precision >= 0 ? strnlen(s, (size_t)f.precision) : strlen(s)), 0);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G': put_float(k, f, va_arg(ap, double), conv); break;
            case 'n': *va_arg(ap, int *) = (int)k->count; break;
            case '%': put(k, '%'); break;
            /* An unknown conversion is printed as it stands and takes no argument. */
            default: put(k, '%'), put(k, conv); break;
        }
    }
    return (int)k->count;
}

/* Returns the length the full text would have, so a result of n or more means it was cut. */
WEAK int vsnprintf(char *s, size_t n, const char *fmt, va_list ap) {
    static char none;
    /* With n = 0 the terminator goes to a spare byte, so s is left untouched and may be null.
       Passing a null s on would send the text to the output buffer instead. */
    struct sink k = {n ? s : &none, n ? n : 1, 0};
    const int count = format(&k, fmt, ap);
    k.s[k.count < k.size ? k.count : k.size - 1] = 0;
    return count;
}

/* The caller gives no size, so half the address range stands in for a limit that is not reached in
   practice. */
WEAK int vsprintf(char *s, const char *fmt, va_list ap) {
    return vsnprintf(s, (size_t)-1 >> 1, fmt, ap);
}

WEAK int vprintf(const char *fmt, va_list ap) {
    struct sink k = {0, 0, 0};
    return format(&k, fmt, ap);
}

/* All streams share one buffer, so messages to stderr keep their place among the rest of the
   output. */
WEAK int vfprintf(FILE *stream, const char *fmt, va_list ap) {
    (void)stream;
    return vprintf(fmt, ap);
}

WEAK int snprintf(char *s, size_t n, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = vsnprintf(s, n, fmt, ap);
    va_end(ap);
    return r;
}

WEAK int sprintf(char *s, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = vsprintf(s, fmt, ap);
    va_end(ap);
    return r;
}

WEAK int printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = vprintf(fmt, ap);
    va_end(ap);
    return r;
}

WEAK int fprintf(FILE *stream, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = vfprintf(stream, fmt, ap);
    va_end(ap);
    return r;
}

WEAK int fputc(int c, FILE *stream) {
    (void)stream;
    emit((char)c);
    /* Returned as unsigned char, so a byte of 0xFF is not mistaken for EOF. */
    return (unsigned char)c;
}

WEAK int putc(int c, FILE *stream) { return fputc(c, stream); }
WEAK int putchar(int c) { return fputc(c, stdout); }

WEAK int fputs(const char *s, FILE *stream) {
    while (*s) fputc(*s++, stream);
    return 1;
}

WEAK int puts(const char *s) {
    fputs(s, stdout);
    return putchar('\n') == EOF ? EOF : 1;
}

WEAK size_t fwrite(const void *p, size_t size, size_t n, FILE *stream) {
    const char *c = p;
    for (size_t i = 0; i < size * n; ++i) fputc(c[i], stream);
    return n;
}

/* Nothing is sent early: the buffer is written out only when the test ends. */
WEAK int fflush(FILE *stream) {
    (void)stream;
    return 0;
}
