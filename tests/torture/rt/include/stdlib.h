/* The guest's stdlib: process end, a bump allocator and a few conversions. */
#ifndef TORTURE_STDLIB_H
#define TORTURE_STDLIB_H
#include <stddef.h>

/* Declares the calls that end a test, hand out memory, convert and sort. exit runs the atexit
   handlers, while _exit and abort skip them. Memory given to free is not reused. alloca has to be
   a macro, since its space must come from the caller's own frame. */
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 0x7fffffff

void abort(void) __attribute__((noreturn));
void exit(int status) __attribute__((noreturn));
void _exit(int status) __attribute__((noreturn));
int atexit(void (*fn)(void));
void *malloc(size_t n);
void *calloc(size_t n, size_t size);
void *realloc(void *p, size_t n);
void free(void *p);
int abs(int v);
long labs(long v);
long long llabs(long long v);
int atoi(const char *s);
long atol(const char *s);
long strtol(const char *s, char **end, int base);
unsigned long strtoul(const char *s, char **end, int base);
void qsort(void *base, size_t n, size_t size, int (*cmp)(const void *, const void *));
int rand(void);
void srand(unsigned seed);
char *getenv(const char *name);
#define alloca(n) __builtin_alloca(n)
#endif
