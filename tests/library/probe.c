/* One call of libtarnik-hwid, for the scenarios that set the machine up and compare with the
   console tool: what it gives on standard output, and on standard error its code, the system's
   code and the message, each on a line.

     probe get | record | against FILE | compare OLD NEW | against-facts FILE | compare-facts OLD NEW

   The two last print the mask of changed facts as a number. */
#include "library/tarnik_hwid.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char *read_file(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    size_t capacity = 1 << 16, used = 0, got;
    char *data = malloc(capacity);
    while (data && (got = fread(data + used, 1, capacity - used, f)) > 0)
        if ((used += got) == capacity)
            data = realloc(data, capacity *= 2);
    fclose(f);
    *size = used;
    return data;
}

int main(int argc, char **argv)
{
    tarnik_hwid_error error;
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    char *json = NULL, *first = NULL, *second = NULL;
    size_t first_size = 0, second_size = 0;
    int code;
    unsigned changed = 0;
    int masked = 0;
    if (argc == 2 && strcmp(argv[1], "get") == 0) {
        code = tarnik_hwid_get(hwid, sizeof hwid, &error);
        if (code == TARNIK_HWID_OK)
            printf("%s\n", hwid);
    } else if (argc == 2 && strcmp(argv[1], "record") == 0) {
        code = tarnik_hwid_record(&json, &error);
    } else if (argc == 3 && strcmp(argv[1], "against") == 0 && (first = read_file(argv[2], &first_size))) {
        code = tarnik_hwid_against(first, first_size, &json, &error);
    } else if (argc == 4 && strcmp(argv[1], "compare") == 0 && (first = read_file(argv[2], &first_size))
        && (second = read_file(argv[3], &second_size))) {
        code = tarnik_hwid_compare(first, first_size, second, second_size, &json, &error);
    } else if (argc == 3 && strcmp(argv[1], "against-facts") == 0 && (first = read_file(argv[2], &first_size))) {
        code = tarnik_hwid_against_facts(first, first_size, &changed, &error);
        masked = 1;
    } else if (argc == 4 && strcmp(argv[1], "compare-facts") == 0 && (first = read_file(argv[2], &first_size))
        && (second = read_file(argv[3], &second_size))) {
        code = tarnik_hwid_compare_facts(first, first_size, second, second_size, &changed, &error);
        masked = 1;
    } else {
        fprintf(stderr, "usage: probe get | record | against FILE | compare OLD NEW | against-facts FILE | "
                        "compare-facts OLD NEW (readable files)\n");
        return 2;
    }
    if (masked)
        printf("%u\n", changed);
    if (json)
        fputs(json, stdout);
    tarnik_hwid_free(json);
    free(first);
    free(second);
    fprintf(stderr, "%d\n%u\n%s", code, error.system_code, error.message);
    return 0;
}
