// The library's codes: the one mapping from a failure's kind to the code of the ABI, and each
// code's name. Messages never decide a code.
#pragma once

#include "identifier/Errors.h"

#include <cstdint>
#include <exception>
#include <string>

namespace tarnik {

// TARNIK_HWID_E_* for a kind.
int CodeOf(FailureKind kind) noexcept;

// What the caller's error object receives for a failure.
struct CodedFailure {
    int Code;
    std::uint32_t SystemCode; // an EOSError's, else 0
    std::string Message;
};

// The code, system code and message of `e`; never throws (a message that cannot be copied is
// left empty).
CodedFailure Coded(const std::exception& e) noexcept;

// "TARNIK_HWID_E_NO_ADAPTER" for -3; nullptr for a code the library does not have.
const char* CodeName(int code) noexcept;

} // namespace tarnik
