/* setjmp and longjmp (setjmp.S): the callee-saved registers, sp, fp and ra. */
#ifndef TORTURE_SETJMP_H
#define TORTURE_SETJMP_H
typedef unsigned long jmp_buf[12];
int setjmp(jmp_buf env) __attribute__((returns_twice));
void longjmp(jmp_buf env, int value) __attribute__((noreturn));
#endif
