/* The guest's string and memory functions (libc.c). */
#ifndef TORTURE_STRING_H
#define TORTURE_STRING_H
#include <stddef.h>

/* Compilers such as GCC may emit calls to memcpy, memmove, memset and memcmp for code that names
   none of them, so these keep their standard signatures. */
void *memcpy(void *d, const void *s, size_t n);
void *memmove(void *d, const void *s, size_t n);
void *memset(void *d, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memchr(const void *s, int c, size_t n);
void *mempcpy(void *d, const void *s, size_t n);
size_t strlen(const char *s);
size_t strnlen(const char *s, size_t n);
char *strcpy(char *d, const char *s);
char *stpcpy(char *d, const char *s);
/* No ending zero is written when s has n or more characters: "abc" with n = 3 fills just three
   bytes. */
char *strncpy(char *d, const char *s, size_t n);
char *strcat(char *d, const char *s);
/* Here n bounds what is taken from s, and the ending zero comes on top. */
char *strncat(char *d, const char *s, size_t n);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *h, const char *n);
size_t strspn(const char *s, const char *accept);
size_t strcspn(const char *s, const char *reject);
char *strpbrk(const char *s, const char *accept);
char *strdup(const char *s);
#endif
