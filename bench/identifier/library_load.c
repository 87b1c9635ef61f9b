/* The cost of a licensed program's first HWID through the library: dlopen of libtarnik-hwid.so.1
   (and what it needs that the program has not loaded), dlsym, the first call, then a second one.
   Prints the four times in microseconds. */
#include "library/tarnik_hwid.h"

#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: bench_library_load PATH/libtarnik-hwid.so.1\n");
        return 2;
    }
    typedef int (*get_fn)(char *, size_t, tarnik_hwid_error *);
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    const double start = now_us();
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const double loaded = now_us();
    get_fn get = library ? (get_fn)dlsym(library, "tarnik_hwid_get") : NULL;
    const double found = now_us();
    if (!get || get(hwid, sizeof hwid, NULL) != TARNIK_HWID_OK) {
        fprintf(stderr, "no HWID: %s\n", library ? "the call failed" : dlerror());
        return 1;
    }
    const double first = now_us();
    get(hwid, sizeof hwid, NULL);
    const double second = now_us();
    printf("%.1f %.1f %.1f %.1f\n", loaded - start, found - loaded, first - found, second - first);
    return 0;
}
