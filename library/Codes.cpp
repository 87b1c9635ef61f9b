#include "library/Codes.h"

#include "library/tarnik_hwid.h"

#include <new>

namespace tarnik {

int CodeOf(FailureKind kind) noexcept
{
    switch (kind) {
    case FailureKind::NoAdapter: return TARNIK_HWID_E_NO_ADAPTER;
    case FailureKind::SystemError: return TARNIK_HWID_E_SYSTEM;
    case FailureKind::NoAdapterApi:
    case FailureKind::NoProcessorId: return TARNIK_HWID_E_UNSUPPORTED;
    case FailureKind::UnusableRecord: return TARNIK_HWID_E_RECORD;
    case FailureKind::NoMemory: return TARNIK_HWID_E_NO_MEMORY;
    case FailureKind::Other: break;
    }
    return TARNIK_HWID_E_INTERNAL;
}

CodedFailure Coded(const std::exception& e) noexcept
{
    const FailureKind kind = KindOf(e);
    const auto* os = dynamic_cast<const EOSError*>(&e);
    CodedFailure coded{CodeOf(kind), os ? os->ErrorCode : 0, {}};
    try {
        // std::bad_alloc's own text is the runtime's ("std::bad_alloc"), not words for a reader.
        coded.Message = kind == FailureKind::NoMemory && !dynamic_cast<const Exception*>(&e) ? "Out of memory." : e.what();
    } catch (...) {
    }
    return coded;
}

const char* CodeName(int code) noexcept
{
    switch (code) {
    case TARNIK_HWID_OK: return "TARNIK_HWID_OK";
    case TARNIK_HWID_DIFFERENT: return "TARNIK_HWID_DIFFERENT";
    case TARNIK_HWID_E_ARGUMENT: return "TARNIK_HWID_E_ARGUMENT";
    case TARNIK_HWID_E_BUFFER_TOO_SMALL: return "TARNIK_HWID_E_BUFFER_TOO_SMALL";
    case TARNIK_HWID_E_NO_ADAPTER: return "TARNIK_HWID_E_NO_ADAPTER";
    case TARNIK_HWID_E_SYSTEM: return "TARNIK_HWID_E_SYSTEM";
    case TARNIK_HWID_E_UNSUPPORTED: return "TARNIK_HWID_E_UNSUPPORTED";
    case TARNIK_HWID_E_RECORD: return "TARNIK_HWID_E_RECORD";
    case TARNIK_HWID_E_NO_MEMORY: return "TARNIK_HWID_E_NO_MEMORY";
    case TARNIK_HWID_E_INTERNAL: return "TARNIK_HWID_E_INTERNAL";
    }
    return nullptr;
}

} // namespace tarnik
