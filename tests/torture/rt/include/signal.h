/* Signals: the guest has none; a handler can be set and raise calls it. */
#ifndef TORTURE_SIGNAL_H
#define TORTURE_SIGNAL_H
typedef void (*sighandler_t)(int);
typedef int sig_atomic_t;
#define SIG_DFL ((sighandler_t)0)
#define SIG_IGN ((sighandler_t)1)
#define SIG_ERR ((sighandler_t)-1)
#define SIGABRT 6
#define SIGFPE 8
#define SIGSEGV 11
#define SIGALRM 14
sighandler_t signal(int sig, sighandler_t handler);
int raise(int sig);
#endif
