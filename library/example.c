/* The smallest use of libtarnik-hwid: print this computer's HWID, or why there is none.

   Linux:    cc example.c $(pkg-config --cflags --libs tarnik-hwid) -o example
   Windows:  README.txt beside this file says how to build it (MinGW-w64, Visual Studio). */
#include <tarnik_hwid.h>

#include <stdio.h>

int main(void)
{
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    tarnik_hwid_error error;
    if (tarnik_hwid_get(hwid, sizeof hwid, &error) != TARNIK_HWID_OK) {
        fprintf(stderr, "The HWID cannot be computed: %s\n", error.message);
        return 1;
    }
    printf("%s\n", hwid);
    return 0;
}
