/* The BSD names of a few memory and string functions (libc.c). */
#ifndef TORTURE_STRINGS_H
#define TORTURE_STRINGS_H
#include <stddef.h>
void bzero(void *d, size_t n);
int bcmp(const void *a, const void *b, size_t n);
void bcopy(const void *s, void *d, size_t n);
char *index(const char *s, int c);
char *rindex(const char *s, int c);
int ffs(int v);
#endif
