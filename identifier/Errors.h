// The two failures the identifier raises: a general one with a message, and an
// operating-system error that carries the system's error code. Each carries its kind from where
// it starts, so that whoever reports it (the library's codes, the console tool's statuses) goes by
// the kind and the message stays words only.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace tarnik {

enum class FailureKind {
    Other,          // nothing a caller tells apart: the message says what it is
    NoAdapter,      // no network adapter, only loopback or nothing
    SystemError,    // the system refused the adapter list (EOSError, with its code)
    NoAdapterApi,   // the system offers no adapter list (GetAdaptersInfo missing or refusing)
    NoProcessorId,  // 64-bit ARM: no readable MIDR_EL1 (neither in sysfs nor by the kernel's mrs)
    UnusableRecord, // a record that cannot be read, parsed or used
    NoMemory,       // memory ran out (std::bad_alloc)
};

class Exception : public std::runtime_error {
public:
    // Both forms of std::runtime_error's: a literal message needs no std::string made at the throw.
    explicit Exception(const std::string& message) : std::runtime_error(message), Kind(FailureKind::Other) {}
    explicit Exception(const char* message) : std::runtime_error(message), Kind(FailureKind::Other) {}
    Exception(FailureKind kind, const std::string& message) : std::runtime_error(message), Kind(kind) {}
    Exception(FailureKind kind, const char* message) : std::runtime_error(message), Kind(kind) {}
    FailureKind Kind;
};

class EOSError : public Exception {
public:
    EOSError(std::uint32_t code, const std::string& message)
        : Exception(FailureKind::SystemError, message), ErrorCode(code) {}
    std::uint32_t ErrorCode;
};

// The kind of any failure: an Exception's own, NoMemory for std::bad_alloc, else Other.
FailureKind KindOf(const std::exception& e) noexcept;

// The system's own description of `code`, without trailing blanks, line breaks and full stops.
std::string SysErrorMessage(std::uint32_t code);

// `text` without trailing blanks, control characters and full stops.
std::string TrimTrailing(std::string text);

// Makes `code` the calling thread's last error (GetLastError / errno).
void SetLastOSError(std::uint32_t code);
std::uint32_t GetLastOSError();

// "System Error.  Code: <code>." and <description> on two lines joined with "\n"; each program
// ends lines its own way.
std::string OSErrorMessage(std::uint32_t code);

// Sets the thread's last error to `code` and throws the EOSError for it.
[[noreturn]] void RaiseLastOSError(std::uint32_t code);

} // namespace tarnik
