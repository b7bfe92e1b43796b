/* Stand-in for the generated list of target headers libgcc includes. */
#ifndef TORTURE_LIBGCC_TM_H
#define TORTURE_LIBGCC_TM_H
#endif
