/* The clock both serving parts keep their deadlines by: monotonic, so that a change of the
 * system's time neither ends a wait early nor makes it endless. */
#include "ui/qt/clipboard/holder/holder.h"

#include <time.h>

long long holder_now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}
