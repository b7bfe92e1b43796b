/* Sorting: quicksort with an insertion sort for short runs, on signed words, then a
 * check of the order and a position-weighted sum. */
#include "kernel.h"

#define N 1024
static int items[N];

static void insertion(int *a, int n) {
    for (int i = 1; i < n; ++i) {
        const int v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

static void quick(int *a, int n) {
    while (n > 12) {
        const int pivot = a[n / 2];
        int i = 0, j = n - 1;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            if (i <= j) {
                const int t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        quick(a, j + 1);
        a += i;
        n -= i;
    }
    insertion(a, n);
}

unsigned kernel(unsigned size) {
    unsigned x = 99, acc = 0;
    for (unsigned round = 0; round < size; ++round) {
        for (int i = 0; i < N; ++i) items[i] = (int)lcg(&x) >> (round & 7);
        quick(items, N);
        for (int i = 0; i < N; ++i) {
            if (i && items[i - 1] > items[i]) acc += 0x10000;  /* out of order */
            acc += (unsigned)items[i] * (unsigned)(i + 1);
        }
    }
    return acc;
}
