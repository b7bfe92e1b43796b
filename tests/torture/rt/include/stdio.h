/* The guest's stdio: output only, into the buffer the runtime keeps (libc.c). */
#ifndef TORTURE_STDIO_H
#define TORTURE_STDIO_H
#include <stdarg.h>
#include <stddef.h>

/* Declares the output calls a test may use. FILE stays an incomplete type here, so a test can hold
   and pass stream pointers but not look inside one. The stream chooses no destination: text for
   stdout and stderr lands in the same buffer, in call order. */
typedef struct torture_file FILE;
extern FILE *stdin, *stdout, *stderr;
#define EOF (-1)
#define BUFSIZ 1024

int printf(const char *format, ...);
int fprintf(FILE *stream, const char *format, ...);
int sprintf(char *s, const char *format, ...);
int snprintf(char *s, size_t n, const char *format, ...);
int vprintf(const char *format, va_list ap);
int vfprintf(FILE *stream, const char *format, va_list ap);
int vsprintf(char *s, const char *format, va_list ap);
int vsnprintf(char *s, size_t n, const char *format, va_list ap);
int puts(const char *s);
int putchar(int c);
int fputs(const char *s, FILE *stream);
int fputc(int c, FILE *stream);
int putc(int c, FILE *stream);
size_t fwrite(const void *p, size_t size, size_t n, FILE *stream);
int fflush(FILE *stream);
#endif
