// Apart from Errors.cpp: only the library and the console tool ask for a kind, and the window
// programs, which link Errors.cpp, stay without it.
#include "identifier/Errors.h"

#include <new>

namespace tarnik {

FailureKind KindOf(const std::exception& e) noexcept
{
    if (const auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->Kind;
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return FailureKind::NoMemory;
    return FailureKind::Other;
}

} // namespace tarnik
