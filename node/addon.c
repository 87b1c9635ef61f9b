/* The Node-API addon of the npm package: the library's calls, each on the calling thread or, for
   the promise forms, on libuv's thread pool (the library is thread-safe). Every call answers with
   the same array, [code, code name, system code, message, text, changed facts], and index.js
   makes the results and errors of it.

   One source for every platform. Node-API's functions are called through the table `napi`: on
   Linux it holds the functions the loading program exports, bound by the dynamic linker; on
   Windows the addon imports nothing from the program and fills the table with GetProcAddress on
   the program's own module, so that it loads into node.exe under any file name and into an
   Electron application, whose executable exports Node-API, and needs only system DLLs. */
#define NAPI_VERSION 8
#define NAPI_EXTERN /* declarations only: calls go through the table */
#include <node_api.h>

#include "library/tarnik_hwid.h"

#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#  include <windows.h>
#endif

/* The Node-API functions the addon calls (all within version 8, which Node 18 and every
   Electron since 14 give). */
#define TARNIK_NAPI_FUNCTIONS(X) \
    X(create_array_with_length) X(set_element) X(create_int32) X(create_uint32) \
    X(create_string_utf8) X(get_null) X(get_cb_info) X(typeof) X(get_value_string_utf8) \
    X(is_typedarray) X(get_typedarray_info) X(is_arraybuffer) X(get_arraybuffer_info) \
    X(is_dataview) X(get_dataview_info) X(throw_type_error) X(throw_error) \
    X(create_promise) X(resolve_deferred) X(reject_deferred) X(create_async_work) \
    X(queue_async_work) X(delete_async_work) X(create_function) X(set_named_property) \
    X(is_exception_pending) X(create_error)

#define TARNIK_NAPI_FIELD(name) __typeof__(napi_##name) *name;
static struct {
    TARNIK_NAPI_FUNCTIONS(TARNIK_NAPI_FIELD)
} napi
#ifndef _WIN32
#  define TARNIK_NAPI_BOUND(name) .name = napi_##name,
    = { TARNIK_NAPI_FUNCTIONS(TARNIK_NAPI_BOUND) }
#endif
    ;

#ifdef _WIN32
static BOOL resolved;

static BOOL CALLBACK resolve(PINIT_ONCE once, PVOID parameter, PVOID *context)
{
    (void)once, (void)parameter, (void)context;
    /* The executable that loaded us: node.exe, a renamed copy of it, or an Electron app. */
    HMODULE program = GetModuleHandleW(NULL);
    BOOL all = TRUE;
#  define TARNIK_NAPI_RESOLVE(name) \
    all &= (napi.name = (__typeof__(napi_##name) *)(void (*)(void))GetProcAddress(program, "napi_" #name)) != NULL;
    TARNIK_NAPI_FUNCTIONS(TARNIK_NAPI_RESOLVE)
    resolved = all;
    return TRUE;
}
#endif

enum call_kind { CALL_GET, CALL_RECORD, CALL_AGAINST, CALL_COMPARE, CALL_AGAINST_FACTS, CALL_COMPARE_FACTS };

/* One call of the library: its arguments (copies, owned here, so that the thread pool never
   touches a JavaScript value) and its answer. */
typedef struct call {
    enum call_kind kind;
    char *first, *second;
    size_t first_size, second_size;
    int code;
    tarnik_hwid_error error;
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    char *json;
    int masked;       /* the facts' mask asked for, in `changed` */
    unsigned changed;
    napi_async_work work;
    napi_deferred deferred;
} call;

static void call_free(call *c)
{
    if (!c)
        return;
    free(c->first);
    free(c->second);
    tarnik_hwid_free(c->json);
    free(c);
}

static void call_run(call *c)
{
    switch (c->kind) {
    case CALL_GET:
        c->code = tarnik_hwid_get(c->hwid, sizeof c->hwid, &c->error);
        break;
    case CALL_RECORD:
        c->code = tarnik_hwid_record(&c->json, &c->error);
        break;
    case CALL_AGAINST:
        c->code = tarnik_hwid_against(c->first, c->first_size, &c->json, &c->error);
        break;
    case CALL_COMPARE:
        c->code = tarnik_hwid_compare(c->first, c->first_size, c->second, c->second_size, &c->json, &c->error);
        break;
    case CALL_AGAINST_FACTS:
        c->code = tarnik_hwid_against_facts(c->first, c->first_size, &c->changed, &c->error);
        break;
    case CALL_COMPARE_FACTS:
        c->code = tarnik_hwid_compare_facts(c->first, c->first_size, c->second, c->second_size, &c->changed, &c->error);
        break;
    }
    /* The facts that changed come from the library's own mask, beside the JSON: for against(),
       a second reading of the machine, as a program that asked for both would make. Its
       failure, in the moment between, is the call's. */
    if (c->code >= 0 && (c->kind == CALL_AGAINST || c->kind == CALL_COMPARE)) {
        const int masked = c->kind == CALL_AGAINST
            ? tarnik_hwid_against_facts(c->first, c->first_size, &c->changed, &c->error)
            : tarnik_hwid_compare_facts(c->first, c->first_size, c->second, c->second_size, &c->changed, &c->error);
        if (masked < 0) {
            c->code = masked;
            tarnik_hwid_free(c->json);
            c->json = NULL;
        }
    }
    c->masked = c->code >= 0 && c->kind != CALL_GET && c->kind != CALL_RECORD;
}

/* The facts of the library's mask, by the names the comparison's JSON gives them. */
static const struct {
    unsigned bit;
    const char *name;
} facts[] = {
    { TARNIK_HWID_FACT_NAME, "computer_name" }, { TARNIK_HWID_FACT_PROCESSOR, "processor" },
    { TARNIK_HWID_FACT_ADAPTER, "adapter_address" }, { TARNIK_HWID_FACT_VOLUME, "volume_serial" },
};

/* The names of the facts in a mask, as an array; NULL when JavaScript could not make it. */
static napi_value fact_names(napi_env env, unsigned changed)
{
    napi_value names, name;
    uint32_t count = 0;
    if (napi.create_array_with_length(env, 0, &names) != napi_ok)
        return NULL;
    for (size_t i = 0; i < sizeof facts / sizeof *facts; ++i)
        if ((changed & facts[i].bit)
            && (napi.create_string_utf8(env, facts[i].name, NAPI_AUTO_LENGTH, &name) != napi_ok
                || napi.set_element(env, names, count++, name) != napi_ok))
            return NULL;
    return names;
}

/* [code, code name, system code, message, text or null, the changed facts' names or null];
   NULL with an exception pending when JavaScript could not make it. */
static napi_value call_answer(napi_env env, const call *c)
{
    napi_value answer, item[6];
    const char *text = c->json ? c->json : (c->kind == CALL_GET && c->code == TARNIK_HWID_OK ? c->hwid : NULL);
    if (napi.create_array_with_length(env, 6, &answer) != napi_ok
        || napi.create_int32(env, c->code, &item[0]) != napi_ok
        || napi.create_string_utf8(env, tarnik_hwid_code_name(c->code), NAPI_AUTO_LENGTH, &item[1]) != napi_ok
        || napi.create_uint32(env, c->error.system_code, &item[2]) != napi_ok
        || napi.create_string_utf8(env, c->error.message, NAPI_AUTO_LENGTH, &item[3]) != napi_ok
        || (text ? napi.create_string_utf8(env, text, NAPI_AUTO_LENGTH, &item[4]) : napi.get_null(env, &item[4])) != napi_ok
        || (c->masked ? !(item[5] = fact_names(env, c->changed)) : napi.get_null(env, &item[5]) != napi_ok))
        return NULL;
    for (unsigned i = 0; i < 6; ++i)
        if (napi.set_element(env, answer, i, item[i]) != napi_ok)
            return NULL;
    return answer;
}

/* Throws unless JavaScript already has an exception pending (which then says more). */
static void throw_error(napi_env env, const char *code, const char *message, int type_error)
{
    bool pending = false;
    if (napi.is_exception_pending(env, &pending) == napi_ok && pending)
        return;
    if (type_error)
        napi.throw_type_error(env, code, message);
    else
        napi.throw_error(env, code, message);
}

/* A copy of a record given as a string (UTF-8) or as bytes (a Buffer or any typed array, an
   ArrayBuffer, a DataView). 0 and a TypeError pending when it is neither. */
static int copy_record(napi_env env, napi_value value, char **out, size_t *size)
{
    napi_valuetype type;
    bool is = false;
    void *data = NULL;
    size_t length = 0;
    if (napi.typeof(env, value, &type) != napi_ok)
        return 0;
    if (type == napi_string) {
        if (napi.get_value_string_utf8(env, value, NULL, 0, &length) != napi_ok)
            return 0;
        if (!(*out = malloc(length + 1))) {
            throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "Out of memory.", 0);
            return 0;
        }
        if (napi.get_value_string_utf8(env, value, *out, length + 1, &length) != napi_ok)
            return 0;
        *size = length;
        return 1;
    }
    if (napi.is_typedarray(env, value, &is) == napi_ok && is) {
        napi_typedarray_type element;
        size_t count, offset;
        napi_value buffer;
        if (napi.get_typedarray_info(env, value, &element, &count, &data, &buffer, &offset) != napi_ok)
            return 0;
        static const size_t element_size[] = {
            [napi_int8_array] = 1, [napi_uint8_array] = 1, [napi_uint8_clamped_array] = 1,
            [napi_int16_array] = 2, [napi_uint16_array] = 2, [napi_int32_array] = 4,
            [napi_uint32_array] = 4, [napi_float32_array] = 4, [napi_float64_array] = 8,
            [napi_bigint64_array] = 8, [napi_biguint64_array] = 8,
        };
        if ((unsigned)element >= sizeof element_size / sizeof *element_size || !element_size[element]) {
            throw_error(env, "ERR_INVALID_ARG_TYPE", "The record's typed array is of an unknown kind.", 1);
            return 0;
        }
        length = count * element_size[element];
    } else if (napi.is_dataview(env, value, &is) == napi_ok && is) {
        napi_value buffer;
        size_t offset;
        if (napi.get_dataview_info(env, value, &length, &data, &buffer, &offset) != napi_ok)
            return 0;
    } else if (napi.is_arraybuffer(env, value, &is) == napi_ok && is) {
        if (napi.get_arraybuffer_info(env, value, &data, &length) != napi_ok)
            return 0;
    } else {
        throw_error(env, "ERR_INVALID_ARG_TYPE", "A record is a string, a Buffer, a typed array or an ArrayBuffer.", 1);
        return 0;
    }
    /* malloc(0) may give NULL: keep one byte so that an empty record is an empty record. */
    if (!(*out = malloc(length ? length : 1))) {
        throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "Out of memory.", 0);
        return 0;
    }
    if (length)
        memcpy(*out, data, length);
    *size = length;
    return 1;
}

/* The call that a JavaScript function names, with its records copied; NULL with an exception
   pending. */
static call *call_from(napi_env env, napi_callback_info info, enum call_kind kind)
{
    static const size_t wanted[] = { [CALL_GET] = 0, [CALL_RECORD] = 0, [CALL_AGAINST] = 1, [CALL_COMPARE] = 2,
        [CALL_AGAINST_FACTS] = 1, [CALL_COMPARE_FACTS] = 2 };
    napi_value argv[2];
    size_t argc = 2;
    if (napi.get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok)
        return NULL;
    if (argc < wanted[kind]) {
        throw_error(env, "ERR_MISSING_ARGS", wanted[kind] == 2 ? "compare needs two records." : "against needs a record.", 1);
        return NULL;
    }
    call *c = calloc(1, sizeof *c);
    if (!c) {
        throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "Out of memory.", 0);
        return NULL;
    }
    c->kind = kind;
    if ((wanted[kind] > 0 && !copy_record(env, argv[0], &c->first, &c->first_size))
        || (wanted[kind] > 1 && !copy_record(env, argv[1], &c->second, &c->second_size))) {
        call_free(c);
        return NULL;
    }
    return c;
}

static napi_value call_now(napi_env env, napi_callback_info info, enum call_kind kind)
{
    call *c = call_from(env, info, kind);
    if (!c)
        return NULL;
    call_run(c);
    napi_value answer = call_answer(env, c);
    call_free(c);
    if (!answer)
        throw_error(env, "ERR_TARNIK_HWID_ANSWER", "The answer could not be made in JavaScript.", 0);
    return answer;
}

static void work_execute(napi_env env, void *data)
{
    (void)env; /* the thread pool's side: no JavaScript here */
    call_run(data);
}

static void work_complete(napi_env env, napi_status status, void *data)
{
    call *c = data;
    napi_value answer = NULL;
    if (status == napi_ok)
        answer = call_answer(env, c);
    if (answer) {
        napi.resolve_deferred(env, c->deferred, answer);
    } else {
        /* Cancelled, or the answer could not be made: the promise is rejected, never left open.
           The environment going away also comes here; then nothing more can be done. */
        napi_value message, error;
        if (napi.create_string_utf8(env, status == napi_cancelled ? "The call was cancelled." :
                "The answer could not be made in JavaScript.", NAPI_AUTO_LENGTH, &message) == napi_ok
            && napi.create_error(env, NULL, message, &error) == napi_ok)
            napi.reject_deferred(env, c->deferred, error);
    }
    napi.delete_async_work(env, c->work);
    call_free(c);
}

static napi_value call_later(napi_env env, napi_callback_info info, enum call_kind kind)
{
    static const char *const names[] = { "tarnik-hwid get", "tarnik-hwid record", "tarnik-hwid against",
        "tarnik-hwid compare", "tarnik-hwid againstFacts", "tarnik-hwid compareFacts" };
    call *c = call_from(env, info, kind);
    if (!c)
        return NULL;
    napi_value promise, name;
    if (napi.create_promise(env, &c->deferred, &promise) != napi_ok) {
        call_free(c);
        return NULL;
    }
    if (napi.create_string_utf8(env, names[kind], NAPI_AUTO_LENGTH, &name) != napi_ok
        || napi.create_async_work(env, NULL, name, work_execute, work_complete, c, &c->work) != napi_ok) {
        /* The promise is dropped unanswered: nobody has seen it yet. */
        call_free(c);
        throw_error(env, "ERR_TARNIK_HWID_ASYNC", "The call could not be queued.", 0);
        return NULL;
    }
    if (napi.queue_async_work(env, c->work) != napi_ok) {
        napi.delete_async_work(env, c->work);
        call_free(c);
        throw_error(env, "ERR_TARNIK_HWID_ASYNC", "The call could not be queued.", 0);
        return NULL;
    }
    return promise;
}

#define TARNIK_ENTRY(kind, now, later) \
    static napi_value now(napi_env env, napi_callback_info info) { return call_now(env, info, kind); } \
    static napi_value later(napi_env env, napi_callback_info info) { return call_later(env, info, kind); }
TARNIK_ENTRY(CALL_GET, get, get_async)
TARNIK_ENTRY(CALL_RECORD, record, record_async)
TARNIK_ENTRY(CALL_AGAINST, against, against_async)
TARNIK_ENTRY(CALL_COMPARE, compare, compare_async)
TARNIK_ENTRY(CALL_AGAINST_FACTS, against_facts, against_facts_async)
TARNIK_ENTRY(CALL_COMPARE_FACTS, compare_facts, compare_facts_async)

static napi_value version(napi_env env, napi_callback_info info)
{
    (void)info;
    napi_value text;
    return napi.create_string_utf8(env, tarnik_hwid_version(), NAPI_AUTO_LENGTH, &text) == napi_ok ? text : NULL;
}

NAPI_MODULE_INIT()
{
#ifdef _WIN32
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(&once, resolve, NULL, NULL);
    /* No Node-API in this program: the exports stay empty and index.js says so. */
    if (!resolved)
        return exports;
#endif
    static const struct {
        const char *name;
        napi_callback function;
    } functions[] = {
        { "get", get }, { "getAsync", get_async }, { "record", record }, { "recordAsync", record_async },
        { "against", against }, { "againstAsync", against_async }, { "compare", compare },
        { "compareAsync", compare_async }, { "againstFacts", against_facts }, { "againstFactsAsync", against_facts_async },
        { "compareFacts", compare_facts }, { "compareFactsAsync", compare_facts_async }, { "version", version },
    };
    for (size_t i = 0; i < sizeof functions / sizeof *functions; ++i) {
        napi_value function;
        if (napi.create_function(env, functions[i].name, NAPI_AUTO_LENGTH, functions[i].function, NULL, &function) != napi_ok
            || napi.set_named_property(env, exports, functions[i].name, function) != napi_ok)
            return NULL;
    }
    return exports;
}
