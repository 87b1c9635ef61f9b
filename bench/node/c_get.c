/* The yardstick of the Node package's get(): the library's C call, from the same static archive
   the addon carries. Prints, for each of BATCHES batches of N calls, the time of one call in
   microseconds. */
#include "library/tarnik_hwid.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 200, batches = argc > 2 ? atoi(argv[2]) : 5;
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    tarnik_hwid_error error;
    for (int b = 0; b < batches; ++b) {
        double start = now_us();
        for (int i = 0; i < n; ++i)
            if (tarnik_hwid_get(hwid, sizeof hwid, &error) != TARNIK_HWID_OK) {
                fprintf(stderr, "c_get: %s\n", error.message);
                return 1;
            }
        printf("%.3f\n", (now_us() - start) / n);
    }
    return 0;
}
