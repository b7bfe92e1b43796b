/* Stand-in for GCC's core types header, of which libgcc2.c needs nothing. */
#ifndef TORTURE_CORETYPES_H
#define TORTURE_CORETYPES_H
#endif
