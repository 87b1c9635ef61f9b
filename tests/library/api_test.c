/* libtarnik-hwid as a C program uses it: every function with NULLs and short buffers, the records
   of the fuzz corpus through the comparisons (with JSON and with the mask of changed facts), and
   many threads calling every function at once.

     api_test contract               NULLs, short buffers, the error object, this machine's answers
     api_test corpus FILE...         each record against this machine and compared both ways
     api_test threads THREADS ROUNDS FILE...   every function at once, the answers identical */
#include "library/tarnik_hwid.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Checks failed so far; main turns any number of them into exit status 1. The worker threads do
   not touch it, so it needs no lock. */
static int failures;

/* A failed check is counted and printed, but does not leave the function, so one run can report
   several. The message arguments are evaluated only on failure, after the condition, and so show
   what the call under test left behind. */
#define CHECK(condition, ...)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            ++failures;                                                                           \
            fprintf(stderr, "FAIL %s:%d: %s: ", __FILE__, __LINE__, #condition);                  \
            fprintf(stderr, __VA_ARGS__);                                                         \
            fputc('\n', stderr);                                                                  \
        }                                                                                         \
    } while (0)

/* Gives the whole file in a malloc'd block that the caller frees, or NULL if it cannot be opened.
   No terminator is added, so the bytes must travel with their size and not go through strlen. An
   empty file gives a block with size 0, which callers can tell from a failure. */
static char *read_file(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    size_t capacity = 4096, used = 0;
    char *data = malloc(capacity);
    size_t got;
    /* The buffer doubles as soon as it is full, so fread is not asked for 0 bytes, whose result of
       0 would look like the end of the file. */
    while (data && (got = fread(data + used, 1, capacity - used, f)) > 0) {
        used += got;
        if (used == capacity)
            data = realloc(data, capacity *= 2);
    }
    fclose(f);
    *size = used;
    return data;
}

/* Lowercase digits are refused: the HWID has one spelling, which lets the other checks compare it
   with strcmp. */
static int is_hwid(const char *text)
{
    if (strlen(text) != TARNIK_HWID_LENGTH)
        return 0;
    for (const char *c = text; *c; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'F')))
            return 0;
    return 1;
}

/* An error object full of garbage: every call must set all of it. */
static void dirty(tarnik_hwid_error *error)
{
    /* No byte is zero, so a field that a call leaves alone stands out: the message does not look
       empty and the codes do not look like 0. */
    memset(error, 0x5A, sizeof *error);
}

/* Set at the start of contract and corpus, before the checks that read it. The other functions
   must agree with it, so a machine without an HWID can still pass the checks that expect its
   failure. */
static int machine_code; /* what tarnik_hwid_get gives here: OK, or why the HWID cannot be had */

static void contract(void)
{
    tarnik_hwid_error error;
    char out[64];

    /* The HWID: every size short of 33 refused without writing, 33 and more taken. */
    dirty(&error);
    CHECK(tarnik_hwid_get(NULL, 33, &error) == TARNIK_HWID_E_ARGUMENT && error.code == TARNIK_HWID_E_ARGUMENT
              && error.message[0] != '\0' && error.system_code == 0, "NULL buffer: %d %s", error.code, error.message);
    CHECK(tarnik_hwid_get(NULL, 33, NULL) == TARNIK_HWID_E_ARGUMENT, "NULL buffer and error");
    for (size_t size = 0; size < TARNIK_HWID_BUFFER_SIZE; ++size) {
        memset(out, '#', sizeof out);
        dirty(&error);
        const int code = tarnik_hwid_get(out, size, size % 2 ? &error : NULL);
        CHECK(code == TARNIK_HWID_E_BUFFER_TOO_SMALL, "size %zu: %d", size, code);
        CHECK(size % 2 == 0 || (error.code == code && strstr(error.message, "33 bytes")), "size %zu: %s", size,
            error.message);
        for (size_t i = 0; i < sizeof out; ++i)
            CHECK(out[i] == '#', "size %zu: byte %zu written", size, i);
    }
    memset(out, '#', sizeof out);
    dirty(&error);
    machine_code = tarnik_hwid_get(out, TARNIK_HWID_BUFFER_SIZE, &error);
    CHECK(error.code == machine_code, "the error object holds the code");
    if (machine_code == TARNIK_HWID_OK) {
        CHECK(is_hwid(out) && out[33] == '#' && error.message[0] == '\0' && error.system_code == 0,
            "33 bytes: %.40s, %s", out, error.message);
        char again[TARNIK_HWID_BUFFER_SIZE + 7];
        CHECK(tarnik_hwid_get(again, sizeof again, NULL) == TARNIK_HWID_OK && strcmp(again, out) == 0,
            "the same HWID with room to spare and no error object");
    } else {
        CHECK(machine_code < 0 && error.message[0] != '\0' && out[0] == '#', "a failure says why: %d %s",
            machine_code, error.message);
    }

    /* The record: the same HWID inside, or the failure's object. */
    char *json = (char *)&error;
    CHECK(tarnik_hwid_record(NULL, &error) == TARNIK_HWID_E_ARGUMENT && error.code == TARNIK_HWID_E_ARGUMENT,
        "record without a place");
    CHECK(tarnik_hwid_record(NULL, NULL) == TARNIK_HWID_E_ARGUMENT, "record without anything");
    dirty(&error);
    const int record_code = tarnik_hwid_record(&json, &error);
    CHECK(record_code == machine_code && error.code == record_code, "record %d, get %d", record_code, machine_code);
    CHECK(json && json[strlen(json) - 1] == '\n', "a record ending its line");
    if (machine_code == TARNIK_HWID_OK) {
        char expected[64];
        snprintf(expected, sizeof expected, "\"hwid\": \"%s\"", out);
        CHECK(strstr(json, expected) != NULL, "the record holds %s: %.200s", out, json);
    } else {
        CHECK(json && strstr(json, "\"error\"") != NULL, "the failure's object: %.200s", json);
    }

    /* Against: the machine's own record is the same HWID; NULLs and unusable records refused. */
    char *compared = (char *)&error;
    CHECK(tarnik_hwid_against(NULL, 10, &compared, &error) == TARNIK_HWID_E_ARGUMENT && compared == NULL,
        "against without a record");
    CHECK(tarnik_hwid_against(NULL, 0, NULL, NULL) == TARNIK_HWID_E_ARGUMENT, "against without anything");
    compared = (char *)&error;
    dirty(&error);
    CHECK(tarnik_hwid_against("{", 1, &compared, &error) == TARNIK_HWID_E_RECORD && compared == NULL
              && strncmp(error.message, "the record is not JSON", 22) == 0,
        "against a cut record: %s", error.message);
    CHECK(tarnik_hwid_against("", 0, NULL, &error) == TARNIK_HWID_E_RECORD, "against nothing: %s", error.message);
    if (machine_code == TARNIK_HWID_OK) {
        dirty(&error);
        CHECK(tarnik_hwid_against(json, strlen(json), &compared, &error) == TARNIK_HWID_OK
                  && error.code == TARNIK_HWID_OK && compared && strstr(compared, "\"same_hwid\": true"),
            "against its own record: %d %s", error.code, compared ? compared : error.message);
        tarnik_hwid_free(compared);
        CHECK(tarnik_hwid_against(json, strlen(json), NULL, NULL) == TARNIK_HWID_OK, "the outcome alone");
        /* One byte less is no longer a record; nothing past the size given is read. */
        CHECK(tarnik_hwid_against(json, strlen(json) - 2, NULL, &error) == TARNIK_HWID_E_RECORD,
            "a record cut by its size: %s", error.message);
    }

    /* Compare: two records, nothing of the machine. */
    compared = (char *)&error;
    CHECK(tarnik_hwid_compare(NULL, 0, json, strlen(json), &compared, &error) == TARNIK_HWID_E_ARGUMENT
              && compared == NULL && strstr(error.message, "old"),
        "compare without the old record: %s", error.message);
    CHECK(tarnik_hwid_compare(json, strlen(json), NULL, 0, NULL, &error) == TARNIK_HWID_E_ARGUMENT
              && strstr(error.message, "new"),
        "compare without the new record: %s", error.message);
    CHECK(tarnik_hwid_compare("[]", 2, json, strlen(json), NULL, &error) == TARNIK_HWID_E_RECORD
              && strncmp(error.message, "the old record ", 15) == 0,
        "an old list: %s", error.message);
    CHECK(tarnik_hwid_compare(json, strlen(json), "nope", 4, NULL, &error) == TARNIK_HWID_E_RECORD
              && strncmp(error.message, "the new record ", 15) == 0,
        "a new word: %s", error.message);
    if (machine_code == TARNIK_HWID_OK) {
        CHECK(tarnik_hwid_compare(json, strlen(json), json, strlen(json), &compared, &error) == TARNIK_HWID_OK
                  && compared && strstr(compared, "\"same_hwid\": true"),
            "a record compared with itself: %s", error.message);
        tarnik_hwid_free(compared);
    }

    /* The mask forms: NULLs, unusable records, the machine's own record. */
    unsigned changed = 77;
    CHECK(tarnik_hwid_against_facts(NULL, 0, &changed, &error) == TARNIK_HWID_E_ARGUMENT && changed == 0,
        "against_facts without a record");
    CHECK(tarnik_hwid_against_facts("{}", 2, NULL, NULL) == TARNIK_HWID_E_ARGUMENT, "against_facts without a mask");
    CHECK(tarnik_hwid_compare_facts("{}", 2, NULL, 0, &changed, &error) == TARNIK_HWID_E_ARGUMENT
              && strstr(error.message, "new"), "compare_facts without the new record: %s", error.message);
    CHECK(tarnik_hwid_compare_facts(NULL, 0, "{}", 2, &changed, NULL) == TARNIK_HWID_E_ARGUMENT,
        "compare_facts without the old record");
    CHECK(tarnik_hwid_compare_facts(json, strlen(json), json, strlen(json), NULL, &error) == TARNIK_HWID_E_ARGUMENT,
        "compare_facts without a mask");
    changed = 77;
    dirty(&error);
    CHECK(tarnik_hwid_against_facts("{", 1, &changed, &error) == TARNIK_HWID_E_RECORD && changed == 0
              && error.code == TARNIK_HWID_E_RECORD && strncmp(error.message, "the record is not JSON", 22) == 0,
        "against_facts a cut record: %s", error.message);
    changed = 77;
    CHECK(tarnik_hwid_compare_facts(json, strlen(json), "[]", 2, &changed, &error) == TARNIK_HWID_E_RECORD
              && changed == 0 && strncmp(error.message, "the new record ", 15) == 0,
        "compare_facts a new list: %s", error.message);
    if (machine_code == TARNIK_HWID_OK) {
        changed = 77;
        dirty(&error);
        CHECK(tarnik_hwid_against_facts(json, strlen(json), &changed, &error) == TARNIK_HWID_OK && changed == 0
                  && error.code == TARNIK_HWID_OK && error.message[0] == '\0',
            "against_facts its own record: %u %s", changed, error.message);
        changed = 77;
        CHECK(tarnik_hwid_compare_facts(json, strlen(json), json, strlen(json), &changed, NULL) == TARNIK_HWID_OK
                  && changed == 0, "compare_facts a record with itself: %u", changed);
    } else {
        CHECK(tarnik_hwid_against_facts(json, strlen(json), &changed, &error) == TARNIK_HWID_E_RECORD,
            "a failed run's record is no record: %s", error.message);
    }
    tarnik_hwid_free(json);
    tarnik_hwid_free(NULL);

    CHECK(tarnik_hwid_version() && strcmp(tarnik_hwid_version(), TARNIK_EXPECTED_VERSION) == 0,
        "version %s", tarnik_hwid_version());
    /* The header's version is the library's this test was built with. */
    char header_version[64];
    snprintf(header_version, sizeof header_version, "%d.%d.%d.", TARNIK_HWID_VERSION_MAJOR, TARNIK_HWID_VERSION_MINOR,
        TARNIK_HWID_VERSION_PATCH);
    CHECK(strncmp(tarnik_hwid_version(), header_version, strlen(header_version)) == 0, "header %s, library %s",
        header_version, tarnik_hwid_version());

    /* Every code named as the header spells it; any other code a fixed text, never NULL. */
    static const struct { int code; const char *name; } names[] = {
        {TARNIK_HWID_OK, "TARNIK_HWID_OK"}, {TARNIK_HWID_DIFFERENT, "TARNIK_HWID_DIFFERENT"},
        {TARNIK_HWID_E_ARGUMENT, "TARNIK_HWID_E_ARGUMENT"}, {TARNIK_HWID_E_BUFFER_TOO_SMALL, "TARNIK_HWID_E_BUFFER_TOO_SMALL"},
        {TARNIK_HWID_E_NO_ADAPTER, "TARNIK_HWID_E_NO_ADAPTER"}, {TARNIK_HWID_E_SYSTEM, "TARNIK_HWID_E_SYSTEM"},
        {TARNIK_HWID_E_UNSUPPORTED, "TARNIK_HWID_E_UNSUPPORTED"}, {TARNIK_HWID_E_RECORD, "TARNIK_HWID_E_RECORD"},
        {TARNIK_HWID_E_NO_MEMORY, "TARNIK_HWID_E_NO_MEMORY"}, {TARNIK_HWID_E_INTERNAL, "TARNIK_HWID_E_INTERNAL"}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        CHECK(strcmp(tarnik_hwid_code_name(names[i].code), names[i].name) == 0, "%d: %s", names[i].code,
            tarnik_hwid_code_name(names[i].code));
    static const int unknown[] = {2, -9, 1000, -1000, (int)0x80000000u, 0x7FFFFFFF};
    for (size_t i = 0; i < sizeof unknown / sizeof unknown[0]; ++i)
        CHECK(strcmp(tarnik_hwid_code_name(unknown[i]), "unknown code") == 0, "%d: %s", unknown[i],
            tarnik_hwid_code_name(unknown[i]));
}

/* A comparison's mask form against its JSON form: the same code and message, and a mask that is
   not 0 exactly when the HWIDs differ. */
static void check_masked(const char *what, int code, const unsigned *mask, const tarnik_hwid_error *error,
    int json_code, const char *json_message)
{
    const unsigned changed = *mask;
    CHECK(code == json_code && code == error->code && strcmp(error->message, json_message) == 0,
        "%s: the mask's call %d %s, the JSON's %d %s", what, code, error->message, json_code, json_message);
    CHECK((changed != 0) == (code == TARNIK_HWID_DIFFERENT) && (changed & ~TARNIK_HWID_FACT_ALL) == 0,
        "%s: the mask %#x with %d", what, changed, code);
}

/* The outcomes a record may have through a comparison. */
static void check_compared(const char *what, int code, const char *json, const tarnik_hwid_error *error,
    const char *prefix)
{
    CHECK(code == error->code, "%s: the error object's code", what);
    /* A corpus file need not be a usable record. Refusing it passes as long as no JSON is handed
       out and the message opens with `prefix`, which names the record at fault. */
    if (code == TARNIK_HWID_E_RECORD) {
        CHECK(json == NULL && strncmp(error->message, prefix, strlen(prefix)) == 0, "%s: %s", what, error->message);
    } else if (code == TARNIK_HWID_OK || code == TARNIK_HWID_DIFFERENT) {
        CHECK(json && json[0] == '{' && strstr(json, "\"same_hwid\": ") && error->message[0] == '\0', "%s: %.200s",
            what, json ? json : "(none)");
    } else {
        /* Only the machine may fail otherwise, and then as tarnik_hwid_get does. */
        CHECK(code == machine_code && code < 0, "%s: %d (%s)", what, code, error->message);
    }
}

static void corpus(int count, char **paths)
{
    char out[TARNIK_HWID_BUFFER_SIZE];
    machine_code = tarnik_hwid_get(out, sizeof out, NULL);
    char *own = NULL;
    tarnik_hwid_record(&own, NULL);
    for (int i = 0; i < count; ++i) {
        size_t size = 0;
        char *record = read_file(paths[i], &size);
        CHECK(record != NULL, "%s cannot be read", paths[i]);
        if (!record)
            continue;
        tarnik_hwid_error error;
        char *json = NULL;
        dirty(&error);
        tarnik_hwid_error masked;
        unsigned changed;
        int code = tarnik_hwid_against(record, size, &json, &error);
        check_compared(paths[i], code, json, &error, "the record ");
        tarnik_hwid_free(json);
        dirty(&masked);
        changed = 77;
        check_masked(paths[i], tarnik_hwid_against_facts(record, size, &changed, &masked), &changed, &masked, code,
            error.message);
        dirty(&error);
        code = tarnik_hwid_compare(record, size, record, size, &json, &error);
        check_compared(paths[i], code, json, &error, "the old record ");
        if (code >= 0)
            CHECK(code == TARNIK_HWID_OK, "%s compared with itself: %d", paths[i], code);
        tarnik_hwid_free(json);
        dirty(&masked);
        changed = 77;
        check_masked(paths[i], tarnik_hwid_compare_facts(record, size, record, size, &changed, &masked), &changed,
            &masked, code, error.message);
        if (own) {
            dirty(&error);
            code = tarnik_hwid_compare(own, strlen(own), record, size, &json, &error);
            check_compared(paths[i], code, json, &error, "the new record ");
            tarnik_hwid_free(json);
            dirty(&masked);
            changed = 77;
            check_masked(paths[i], tarnik_hwid_compare_facts(own, strlen(own), record, size, &changed, &masked),
                &changed, &masked, code, error.message);
        }
        free(record);
    }
    tarnik_hwid_free(own);
    printf("%d records through the comparisons\n", count);
}

/* --- threads ------------------------------------------------------------------------------- */

struct answers {
    /* What one round gets from the library, kept so that two rounds can be compared field by
       field. The three text pointers are copies that belong to the struct until release() frees
       them. */
    int get_code;
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    char get_message[TARNIK_HWID_MESSAGE_SIZE];
    int record_code;
    char *record;
    int against_code, compare_code;
    char *against, *compare;
};

/* Shared by the workers without a lock: threads() fills these and `rounds` before it creates the
   first thread, and nothing writes them while the workers run. */
static const char *saved_record, *other_record;
static size_t saved_size, other_size;
static int rounds;

/* Copies a library string into memory for plain free() and hands the original back at once, so
   tarnik_hwid_free also runs while other threads are inside the library. NULL stays NULL. */
static char *owned(char *json)
{
    char *copy = json ? strdup(json) : NULL;
    tarnik_hwid_free(json);
    return copy;
}

static void answer(struct answers *a)
{
    tarnik_hwid_error error;
    /* A failing get leaves the buffer alone, so `hwid` must start as an empty string for the
       strcmp in same() to have a terminator. */
    memset(a, 0, sizeof *a);
    a->get_code = tarnik_hwid_get(a->hwid, sizeof a->hwid, &error);
    /* Copied at once, because the calls below reuse `error`. */
    strcpy(a->get_message, error.message);
    char *json = NULL;
    a->record_code = tarnik_hwid_record(&json, &error);
    a->record = owned(json);
    /* owned() has freed the last string, so the old pointer must not be taken for this call's
       answer. */
    json = NULL;
    a->against_code = tarnik_hwid_against(saved_record, saved_size, &json, &error);
    a->against = owned(json);
    json = NULL;
    a->compare_code = tarnik_hwid_compare(saved_record, saved_size, other_record, other_size, &json, &error);
    a->compare = owned(json);
}

/* Two NULLs match, but NULL and an empty string do not. */
static int same_text(const char *a, const char *b)
{
    return (!a && !b) || (a && b && strcmp(a, b) == 0);
}

static int same(const struct answers *a, const struct answers *b)
{
    /* Texts are compared by content: the copies sit at different addresses in each round, so a
       memcmp of the structs would find differences between equal answers. */
    return a->get_code == b->get_code && strcmp(a->hwid, b->hwid) == 0 && strcmp(a->get_message, b->get_message) == 0
        && a->record_code == b->record_code && same_text(a->record, b->record) && a->against_code == b->against_code
        && same_text(a->against, b->against) && a->compare_code == b->compare_code && same_text(a->compare, b->compare);
}

static void release(struct answers *a)
{
    free(a->record);
    free(a->against);
    free(a->compare);
}

/* The answers obtained on a single thread before the workers start; each round is held against
   them. */
static struct answers reference;
static pthread_barrier_t start;

/* Counts its mismatches locally instead of using CHECK, whose plain int counter would be a data
   race between threads. The count travels back to pthread_join as the value of the returned
   pointer, which points at nothing. */
static void *worker(void *unused)
{
    (void)unused;
    long wrong = 0;
    /* Holds every worker until the last one has arrived; otherwise the first could finish its
       rounds before the others exist, and no calls would overlap. */
    pthread_barrier_wait(&start);
    for (int i = 0; i < rounds; ++i) {
        struct answers mine;
        answer(&mine);
        if (!same(&mine, &reference))
            ++wrong;
        /* Frees only what answer() copied; without it, memory would grow with every round. */
        release(&mine);
        if (strcmp(tarnik_hwid_version(), TARNIK_EXPECTED_VERSION) != 0)
            ++wrong;
    }
    return (void *)wrong;
}

static void threads(int count, int how_many_rounds, const char *saved, const char *other)
{
    saved_record = read_file(saved, &saved_size);
    other_record = read_file(other, &other_size);
    CHECK(saved_record && other_record, "the records cannot be read");
    if (!saved_record || !other_record)
        return;
    rounds = how_many_rounds;
    /* Must come before the threads are created, since they read it without a lock. */
    answer(&reference);
    pthread_t *ids = calloc((size_t)count, sizeof *ids);
    /* Sized for the workers alone; this thread does not wait at the barrier. */
    pthread_barrier_init(&start, NULL, (unsigned)count);
    for (int i = 0; i < count; ++i)
        CHECK(pthread_create(&ids[i], NULL, worker, NULL) == 0, "thread %d", i);
    long wrong = 0;
    for (int i = 0; i < count; ++i) {
        void *result;
        /* Besides fetching the count, joining makes sure that no worker still reads `reference`
           when it is released below. */
        pthread_join(ids[i], &result);
        wrong += (long)result;
    }
    CHECK(wrong == 0, "%ld of %d answers differ from one thread's", wrong, count * rounds);
    printf("%d threads, %d rounds of every function each: %ld answers differ (get %d %s, record %d, against %d, "
           "compare %d)\n",
        count, rounds, wrong, reference.get_code, reference.hwid, reference.record_code, reference.against_code,
        reference.compare_code);
    release(&reference);
    free(ids);
}

/* The first argument picks the mode: corpus takes every argument after it as a file, while threads
   wants exactly four more. */
int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "contract") == 0)
        contract();
    else if (argc >= 3 && strcmp(argv[1], "corpus") == 0)
        corpus(argc - 2, argv + 2);
    else if (argc == 6 && strcmp(argv[1], "threads") == 0)
        threads(atoi(argv[2]), atoi(argv[3]), argv[4], argv[5]);
    else {
        fprintf(stderr, "usage: api_test contract | corpus FILE... | threads THREADS ROUNDS OLD NEW\n");
        /* 2 tells a wrong command line from failed checks, which give 1. */
        return 2;
    }
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    /* Not the count itself: an exit status keeps only its low eight bits on POSIX, so 256 failures
       would read as success. */
    return failures ? 1 : 0;
}
