/* Must be reported as a failure in every run: the harness sees abort. */
#include <stdlib.h>
int main(void) { abort(); }
