/* A program as Visual Studio users build one against tarnik-hwid.dll: linked by lld-link with the
   MSVC import library tarnik-hwid.lib and kernel32's, nothing of MinGW's (no C runtime: the
   object is compiled freestanding). Writes the HWID or "failed CODE_NAME message", the version,
   and whether the mask of its own record is empty ("no fact changed"); exits with 0 when each
   call answered as the header says. */
#include "tarnik_hwid.h"

typedef void *HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void *data, unsigned long size, unsigned long *written,
    void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static unsigned long length(const char *text)
{
    unsigned long n = 0;
    while (text[n])
        ++n;
    return n;
}

static void say(const char *text)
{
    unsigned long written;
    WriteFile(GetStdHandle((unsigned long)-11), text, length(text), &written, 0);
}

void start(void)
{
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    tarnik_hwid_error error;
    unsigned int broken = 0, changed = 77;
    char *record = 0;
    const int code = tarnik_hwid_get(hwid, sizeof hwid, &error);
    if (code == TARNIK_HWID_OK) {
        say(hwid);
    } else {
        say("failed ");
        say(tarnik_hwid_code_name(code));
        say(" ");
        say(error.message);
    }
    say("\n");
    say(tarnik_hwid_version());
    say("\n");
    if (tarnik_hwid_record(&record, &error) != code || !record)
        broken = 1;
    else if (code == TARNIK_HWID_OK) {
        if (tarnik_hwid_against_facts(record, length(record), &changed, &error) != TARNIK_HWID_OK || changed != 0)
            broken = 2;
        else
            say("no fact changed\n");
    }
    tarnik_hwid_free(record);
    ExitProcess(broken);
}
