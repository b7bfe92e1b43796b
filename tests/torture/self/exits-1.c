/* Must be reported as a failure in every run: the harness sees exit's status. */
#include <stdlib.h>
int main(void) { exit(1); }
