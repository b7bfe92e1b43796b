/* Stand-in for the configuration header a libgcc build generates: the bare
 * MIPS II soft-float guest needs none of its settings. */
#ifndef TORTURE_TCONFIG_H
#define TORTURE_TCONFIG_H
#endif
