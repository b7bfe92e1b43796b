/* The compiler's own limits.h defines every limit and then looks for the C
 * library's; the guest has none beyond this. */
