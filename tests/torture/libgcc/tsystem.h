/* Stand-in for libgcc's system header: the guest has no C library, so only the
 * compiler's own headers and the few names libgcc2.c uses are given here. */
#ifndef TORTURE_TSYSTEM_H
#define TORTURE_TSYSTEM_H
#include <float.h>
#include <limits.h>
#include <stddef.h>
#define inhibit_libc
extern void abort(void) __attribute__((noreturn));
#ifndef CHAR_BIT
#define CHAR_BIT __CHAR_BIT__
#endif
#endif
