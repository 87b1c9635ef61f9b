/* libtarnik-hwid: this computer's hardware identifier (HWID), its record and the comparison of
   records, computed by the same code as the tarnik-hwid console tool and the window programs.

   The contract of every function:
   - It returns TARNIK_HWID_OK (0), TARNIK_HWID_DIFFERENT (1, the comparisons only) or a negative
     TARNIK_HWID_E_* code, and never throws, aborts, exits, prints, installs a signal handler,
     reads an environment variable or writes a file.
   - `error` may be NULL. When it is not, it is filled on every return: the code, the
     operating-system error code where there is one, and the message the console tool prints
     (UTF-8, lines joined with "\n"; empty on success). It belongs to the caller: no other call,
     from this thread or another, touches it.
   - Several threads may call every function at once.
   - Nothing is written past a buffer the caller gives. Text the library allocates is freed with
     tarnik_hwid_free, never with the caller's own free() (on Windows its C runtime may differ).

   Windows: every function uses the __stdcall convention (TARNIK_HWID_CALL), the Win32 API's own,
   which Delphi's `stdcall`, C#'s default DllImport and VBA's Declare speak, and is exported by its
   plain name from both the 32-bit and the 64-bit tarnik-hwid.dll, so GetProcAddress(module,
   "tarnik_hwid_get") finds it on either. */
#ifndef TARNIK_HWID_H
#define TARNIK_HWID_H

#include <stddef.h>

#ifdef _WIN32
#  define TARNIK_HWID_CALL __stdcall
#  if defined(TARNIK_HWID_BUILDING) && !defined(TARNIK_HWID_STATIC)
#    define TARNIK_HWID_API __declspec(dllexport)
#  else
#    define TARNIK_HWID_API
#  endif
#else
#  define TARNIK_HWID_CALL
#  if defined(TARNIK_HWID_BUILDING)
#    define TARNIK_HWID_API __attribute__((visibility("default")))
#  else
#    define TARNIK_HWID_API
#  endif
#endif

/* TARNIK_HWID_VERSION_MAJOR, _MINOR and _PATCH: the version of this header, to check at compile
   time what a program builds against; at run time tarnik_hwid_version() says which library it
   loaded. Functions added after the first six come in a symbol version of their own on Linux
   (TARNIK_HWID_1.1), so that a program that calls them refuses to start with a library that
   lacks them instead of failing at the call. */
#include "tarnik_hwid_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a function returns, and what tarnik_hwid_error.code holds. */
enum {
    TARNIK_HWID_OK = 0,
    /* The comparisons: the HWIDs differ (the console tool's exit status 3). */
    TARNIK_HWID_DIFFERENT = 1,
    /* A pointer the function needs is NULL. */
    TARNIK_HWID_E_ARGUMENT = -1,
    /* The caller's buffer cannot hold the answer and its NUL; nothing was written to it. */
    TARNIK_HWID_E_BUFFER_TOO_SMALL = -2,
    /* The machine has no network adapter (only loopback): "No network adapter on the local
       computer." The HWID cannot be computed. */
    TARNIK_HWID_E_NO_ADAPTER = -3,
    /* The system refused the adapter list: system_code holds its error code (errno on Linux,
       the Win32 error on Windows), the message "System Error.  Code: N.\n" and its text. */
    TARNIK_HWID_E_SYSTEM = -4,
    /* The system offers no adapter list at all (Windows without GetAdaptersInfo), or no readable
       processor identification (64-bit ARM: no MIDR_EL1 from sysfs nor from the kernel). */
    TARNIK_HWID_E_UNSUPPORTED = -5,
    /* A record that cannot be used: not JSON, not a record, too large ...; the message says why
       ("the record is not JSON: ..."), as the console tool's does without the file's name. */
    TARNIK_HWID_E_RECORD = -6,
    /* Memory ran out. */
    TARNIK_HWID_E_NO_MEMORY = -7,
    /* A failure the library did not foresee; the message says what it is. */
    TARNIK_HWID_E_INTERNAL = -8
};

/* The length of a HWID: 32 upper-case hexadecimal digits, and the buffer that holds it with its
   NUL. */
#define TARNIK_HWID_LENGTH 32
#define TARNIK_HWID_BUFFER_SIZE 33

/* Room for any message the library gives; a longer one is cut at a character's boundary. */
#define TARNIK_HWID_MESSAGE_SIZE 1024

/* The caller's error object: on the stack, in a structure, wherever the caller likes. */
typedef struct tarnik_hwid_error {
    int code;                                 /* as returned */
    unsigned int system_code;                 /* the system's error code for TARNIK_HWID_E_SYSTEM, else 0 */
    char message[TARNIK_HWID_MESSAGE_SIZE];   /* NUL-terminated UTF-8; empty on success */
} tarnik_hwid_error;

/* This machine's HWID: the 32 digits and a NUL in `out` when `out_size` is at least 33
   (TARNIK_HWID_BUFFER_SIZE). Returns TARNIK_HWID_OK, or TARNIK_HWID_E_ARGUMENT (`out` NULL),
   TARNIK_HWID_E_BUFFER_TOO_SMALL, TARNIK_HWID_E_NO_ADAPTER, TARNIK_HWID_E_SYSTEM,
   TARNIK_HWID_E_UNSUPPORTED, TARNIK_HWID_E_NO_MEMORY. On a failure `out` is left as it was. */
TARNIK_HWID_API int TARNIK_HWID_CALL tarnik_hwid_get(char *out, size_t out_size, tarnik_hwid_error *error);

/* This machine's record: the JSON object `tarnik-hwid --json` prints (with its final line break),
   kept to compare with later. `*json` receives text to free with tarnik_hwid_free, NULL when there
   is none. When the HWID cannot be computed, it is the failure's object (the error, the facts read
   before it) and the code says why, as with tarnik_hwid_get. `json` NULL: TARNIK_HWID_E_ARGUMENT. */
TARNIK_HWID_API int TARNIK_HWID_CALL tarnik_hwid_record(char **json, tarnik_hwid_error *error);

/* A saved record (`record_size` bytes of what tarnik_hwid_record or `tarnik-hwid --json` gave,
   UTF-8 or UTF-16 with its byte-order mark) compared with this machine: TARNIK_HWID_OK when the
   HWID is the same, TARNIK_HWID_DIFFERENT when it is not. `*json` then receives the comparison
   that `tarnik-hwid --against FILE --json` prints: which facts changed and the likely cause.
   TARNIK_HWID_E_RECORD when the record cannot be used (nothing of the machine is read then,
   `*json` is NULL); a failure of the machine as with tarnik_hwid_record, with its failure object
   in `*json`. `json` may be NULL when only the outcome is wanted. */
TARNIK_HWID_API int TARNIK_HWID_CALL tarnik_hwid_against(const char *record, size_t record_size, char **json,
    tarnik_hwid_error *error);

/* Two saved records compared, an old and a new one, reading nothing of this machine (a support
   desk's view): TARNIK_HWID_OK or TARNIK_HWID_DIFFERENT, with the JSON of
   `tarnik-hwid --compare OLD NEW --json` in `*json` (`json` may be NULL). TARNIK_HWID_E_RECORD
   when either cannot be used: the message names which ("the old record ...", "the new record
   ..."). */
TARNIK_HWID_API int TARNIK_HWID_CALL tarnik_hwid_compare(const char *old_record, size_t old_size,
    const char *new_record, size_t new_size, char **json, tarnik_hwid_error *error);

/* The library's version, "1.0.0.0": static text, never freed. */
TARNIK_HWID_API const char *TARNIK_HWID_CALL tarnik_hwid_version(void);

/* Frees text the library gave (NULL is allowed). */
TARNIK_HWID_API void TARNIK_HWID_CALL tarnik_hwid_free(char *text);

/* Added later: symbol version TARNIK_HWID_1.1. */

/* The name of a code as this header spells it: "TARNIK_HWID_E_NO_ADAPTER" for -3. Static text,
   never freed, never NULL: "unknown code" for a code the library does not have. */
TARNIK_HWID_API const char *TARNIK_HWID_CALL tarnik_hwid_code_name(int code);

/* The four facts the HWID is made of, one bit each in the masks below: the computer name, the
   processor (CPUID leaf 1), the first adapter's address and the system volume's serial. */
#define TARNIK_HWID_FACT_NAME      0x1u
#define TARNIK_HWID_FACT_PROCESSOR 0x2u
#define TARNIK_HWID_FACT_ADAPTER   0x4u
#define TARNIK_HWID_FACT_VOLUME    0x8u
#define TARNIK_HWID_FACT_ALL       0xFu

/* Which facts' parts of the HWID differ between a saved record and this machine, as a mask of
   TARNIK_HWID_FACT_* bits in `*changed` (0 when the HWID is the same): the same outcomes and
   record rules as tarnik_hwid_against, without JSON. A vendor who accepts a machine on which at
   most one fact changed tests that `*changed & (*changed - 1)` is 0. On every failure `*changed`
   is 0. `record` or `changed` NULL: TARNIK_HWID_E_ARGUMENT. */
TARNIK_HWID_API int TARNIK_HWID_CALL tarnik_hwid_against_facts(const char *record, size_t record_size,
    unsigned int *changed, tarnik_hwid_error *error);

/* The same for two saved records, as tarnik_hwid_compare, reading nothing of this machine. */
TARNIK_HWID_API int TARNIK_HWID_CALL tarnik_hwid_compare_facts(const char *old_record, size_t old_size,
    const char *new_record, size_t new_size, unsigned int *changed, tarnik_hwid_error *error);

#ifdef __cplusplus
}
#endif

#endif
