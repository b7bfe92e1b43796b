/* Entry of the Linux build for qemu-mipsel: reads the size from argv[1], runs the
 * kernel and prints "checksum XXXXXXXX" with system calls of its own. */
#include "kernel.h"

#define SYS_exit 4001
#define SYS_write 4004

static long sys3(long n, long a, long b, long c) {
    register long v0 __asm__("$2") = n;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    /* $7 is listed as an output because the kernel overwrites it with its error flag. */
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3)
                     : "r"(a0), "r"(a1), "r"(a2)
                     : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
                       "$25", "hi", "lo", "memory");
    return v0;
}

/* Stops at the first character that is not a digit, so "12x" gives 12; a null or empty string
   gives 0. */
static unsigned parse(const char *s) {
    unsigned v = 0;
    while (s && *s >= '0' && *s <= '9') v = v * 10 + (unsigned)(*s++ - '0');
    return v;
}

void start_c(long *sp) {
    const long argc = sp[0];
    const char **argv = (const char **)(sp + 1);
    const unsigned sum = kernel(argc > 1 ? parse(argv[1]) : 1);
    char line[] = "checksum 00000000\n";
    /* Fills the eight zeros after "checksum " from the top four bits down: i = 0 shifts by 28, i =
       7 by 0. */
    for (int i = 0; i < 8; ++i) line[9 + i] = "0123456789abcdef"[(sum >> (28 - 4 * i)) & 15];
    sys3(SYS_write, 1, (long)line, sizeof line - 1);
    sys3(SYS_exit, 0, 0, 0);
}

/* The stack pointer is copied before it is lowered, since start_c finds argc exactly where it
   pointed on entry. */
__asm__(".section .text.start,\"ax\"\n"
        ".globl _start\n"
        "_start:\n"
        "  move $4, $sp\n"
        "  addiu $sp, $sp, -32\n"
        "  jal start_c\n"
        "  nop\n");
