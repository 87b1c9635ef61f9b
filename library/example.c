/* The smallest use of libtarnik-hwid: print this computer's HWID, or why there is none.

   Linux:    cc example.c $(pkg-config --cflags --libs tarnik-hwid) -o example
   Windows:  x86_64-w64-mingw32-gcc example.c -I include -L win64 -ltarnik-hwid -o example.exe
             (i686-w64-mingw32-gcc with win32), then tarnik-hwid.dll beside example.exe */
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
