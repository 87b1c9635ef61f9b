/* A Windows program that uses tarnik-hwid.dll as a licensed program would: linked with its import
   library, or (TARNIK_LOAD_AT_RUN_TIME) loading it with LoadLibrary and finding every function by
   its plain name with GetProcAddress. Prints the HWID (or the failure's code and message), the
   version, and the record; ends 1 when a function is missing or breaks its contract. */
#include "library/tarnik_hwid.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

typedef int(TARNIK_HWID_CALL *get_fn)(char *, size_t, tarnik_hwid_error *);
typedef int(TARNIK_HWID_CALL *record_fn)(char **, tarnik_hwid_error *);
typedef int(TARNIK_HWID_CALL *against_fn)(const char *, size_t, char **, tarnik_hwid_error *);
typedef int(TARNIK_HWID_CALL *compare_fn)(const char *, size_t, const char *, size_t, char **, tarnik_hwid_error *);
typedef const char *(TARNIK_HWID_CALL *version_fn)(void);
typedef void(TARNIK_HWID_CALL *free_fn)(char *);
typedef const char *(TARNIK_HWID_CALL *code_name_fn)(int);
typedef int(TARNIK_HWID_CALL *against_facts_fn)(const char *, size_t, unsigned *, tarnik_hwid_error *);
typedef int(TARNIK_HWID_CALL *compare_facts_fn)(const char *, size_t, const char *, size_t, unsigned *,
    tarnik_hwid_error *);

int main(void)
{
#ifdef TARNIK_LOAD_AT_RUN_TIME
    /* The DLL beside this program, by its full path: no search that a planted copy could win. */
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    while (length > 0 && path[length - 1] != L'\\')
        --length;
    if (length == 0 || length + 16 >= MAX_PATH)
        return 1;
    wcscpy(path + length, L"tarnik-hwid.dll");
    HMODULE library = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        fprintf(stderr, "LoadLibrary: error %lu\n", GetLastError());
        return 1;
    }
#define FIND(type, name) type name##_ = (type)(void (*)(void))GetProcAddress(library, #name)
    FIND(get_fn, tarnik_hwid_get);
    FIND(record_fn, tarnik_hwid_record);
    FIND(against_fn, tarnik_hwid_against);
    FIND(compare_fn, tarnik_hwid_compare);
    FIND(version_fn, tarnik_hwid_version);
    FIND(free_fn, tarnik_hwid_free);
    FIND(code_name_fn, tarnik_hwid_code_name);
    FIND(against_facts_fn, tarnik_hwid_against_facts);
    FIND(compare_facts_fn, tarnik_hwid_compare_facts);
    if (!tarnik_hwid_get_ || !tarnik_hwid_record_ || !tarnik_hwid_against_ || !tarnik_hwid_compare_
        || !tarnik_hwid_version_ || !tarnik_hwid_free_ || !tarnik_hwid_code_name_ || !tarnik_hwid_against_facts_
        || !tarnik_hwid_compare_facts_) {
        fprintf(stderr, "GetProcAddress: a function is not found by its plain name\n");
        return 1;
    }
#else
    get_fn tarnik_hwid_get_ = tarnik_hwid_get;
    record_fn tarnik_hwid_record_ = tarnik_hwid_record;
    against_fn tarnik_hwid_against_ = tarnik_hwid_against;
    compare_fn tarnik_hwid_compare_ = tarnik_hwid_compare;
    version_fn tarnik_hwid_version_ = tarnik_hwid_version;
    free_fn tarnik_hwid_free_ = tarnik_hwid_free;
    code_name_fn tarnik_hwid_code_name_ = tarnik_hwid_code_name;
    against_facts_fn tarnik_hwid_against_facts_ = tarnik_hwid_against_facts;
    compare_facts_fn tarnik_hwid_compare_facts_ = tarnik_hwid_compare_facts;
#endif
    tarnik_hwid_error error;
    char hwid[TARNIK_HWID_BUFFER_SIZE] = "untouched";
    int broken = 0;
    /* A short buffer and a NULL one: codes, nothing written (a wrong calling convention would
       have broken the stack by now on the 32-bit build). */
    if (tarnik_hwid_get_(hwid, 32, &error) != TARNIK_HWID_E_BUFFER_TOO_SMALL || strcmp(hwid, "untouched") != 0
        || tarnik_hwid_get_(NULL, 33, NULL) != TARNIK_HWID_E_ARGUMENT) {
        fprintf(stderr, "a short or missing buffer is not refused\n");
        broken = 1;
    }
    const int code = tarnik_hwid_get_(hwid, sizeof hwid, &error);
    if (code == TARNIK_HWID_OK)
        printf("%s\n", hwid);
    else
        printf("failed %d %u %s\n", code, error.system_code, error.message);
    printf("%s\n", tarnik_hwid_version_());
    char *record = NULL, *compared = NULL;
    const int record_code = tarnik_hwid_record_(&record, &error);
    if (record_code != code || !record) {
        fprintf(stderr, "the record's code %d, the HWID's %d\n", record_code, code);
        broken = 1;
    } else if (code == TARNIK_HWID_OK) {
        if (tarnik_hwid_against_(record, strlen(record), NULL, &error) != TARNIK_HWID_OK
            || tarnik_hwid_compare_(record, strlen(record), "{", 1, &compared, &error) != TARNIK_HWID_E_RECORD
            || compared != NULL || strncmp(error.message, "the new record ", 15) != 0) {
            fprintf(stderr, "the comparisons: %s\n", error.message);
            broken = 1;
        }
        unsigned changed = 77;
        if (tarnik_hwid_against_facts_(record, strlen(record), &changed, &error) != TARNIK_HWID_OK || changed != 0
            || tarnik_hwid_compare_facts_(record, strlen(record), "[]", 2, &changed, &error) != TARNIK_HWID_E_RECORD
            || strcmp(tarnik_hwid_code_name_(error.code), "TARNIK_HWID_E_RECORD") != 0) {
            fprintf(stderr, "the masks: %u %s\n", changed, error.message);
            broken = 1;
        }
    }
    if (record)
        fputs(record, stdout);
    tarnik_hwid_free_(record);
    return broken;
}
