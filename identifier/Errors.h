// The two failures the identifier raises: a general one with a message, and an
// operating-system error that carries the system's error code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarnik {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EOSError : public Exception {
public:
    EOSError(std::uint32_t code, const std::string& message) : Exception(message), ErrorCode(code) {}
    std::uint32_t ErrorCode;
};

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
