// The C ABI over the requests of records/, the console tool's own: every C++ failure is caught
// here and becomes a code and the message the tool prints.

#define TARNIK_HWID_BUILDING
#include "library/tarnik_hwid.h"

#include "generated/version.h"
#include "identifier/MachineFacts.h"
#include "library/Codes.h"
#include "records/Changes.h"
#include "records/Requests.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

using namespace tarnik;

namespace {

void Report(tarnik_hwid_error* error, int code, std::string_view message = {}, unsigned systemCode = 0) noexcept
{
    if (!error)
        return;
    error->code = code;
    error->system_code = systemCode;
    std::size_t length = std::min(message.size(), sizeof error->message - 1);
    // Cut at a character's boundary: never half of a UTF-8 sequence.
    if (length < message.size())
        while (length > 0 && (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80)
            --length;
    if (length > 0) // an empty view may have no data at all
        std::memcpy(error->message, message.data(), length);
    error->message[length] = '\0';
}

int Ok(tarnik_hwid_error* error, int code = TARNIK_HWID_OK) noexcept
{
    Report(error, code);
    return code;
}

int Fail(tarnik_hwid_error* error, int code, std::string_view message, unsigned systemCode = 0) noexcept
{
    Report(error, code, message, systemCode);
    return code;
}

// The code and message of the exception being handled: the code from its kind (Codes.cpp).
int Failed(tarnik_hwid_error* error) noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        const CodedFailure coded = Coded(e);
        return Fail(error, coded.Code, coded.Message, coded.SystemCode);
    } catch (...) {
        return Fail(error, TARNIK_HWID_E_INTERNAL, "An unknown failure.");
    }
}

// A copy the caller frees with tarnik_hwid_free; throws bad_alloc.
char* Handed(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size() + 1);
    return copy;
}

// The code of what a request answered, with the caller's error object filled: the one place the
// library derives it (a failure's code from its kind, Codes.cpp).
int Reported(const Outcome& outcome, tarnik_hwid_error* error) noexcept
{
    switch (outcome.Of) {
    case Outcome::Result::Done: return Ok(error);
    case Outcome::Result::OtherHWID: return Ok(error, TARNIK_HWID_DIFFERENT);
    case Outcome::Result::Failed: break;
    }
    try {
        std::rethrow_exception(outcome.Failure);
    } catch (...) {
        return Failed(error);
    }
}

// The facts whose parts of the HWID differ, as TARNIK_HWID_FACT_* bits.
unsigned ChangedFacts(const Comparison& comparison)
{
    unsigned mask = 0;
    for (const FactChange& change : comparison.Facts) {
        if (!change.MovesHWID)
            continue;
        switch (change.Of) {
        case Fact::ComputerName: mask |= TARNIK_HWID_FACT_NAME; break;
        case Fact::Processor: mask |= TARNIK_HWID_FACT_PROCESSOR; break;
        case Fact::AdapterAddress: mask |= TARNIK_HWID_FACT_ADAPTER; break;
        case Fact::VolumeSerial: mask |= TARNIK_HWID_FACT_VOLUME; break;
        }
    }
    return mask;
}

// The JSON and the mask of a comparison, each where the caller asked for it; the JSON also after a
// failure of the machine (its failure object).
int Answered(const Outcome& outcome, char** json, unsigned* changed, tarnik_hwid_error* error)
{
    if (json && !outcome.Output.empty())
        *json = Handed(outcome.Output);
    if (changed && outcome.Of != Outcome::Result::Failed)
        *changed = ChangedFacts(outcome.Compared);
    return Reported(outcome, error);
}

// The saved record against this machine: both the JSON and the mask are optional here.
int Against(const char* record, std::size_t record_size, char** json, unsigned* changed, tarnik_hwid_error* error)
{
    try {
        return Answered(AskAgainst(RecordInput::Text({record, record_size}), Told::Json), json, changed, error);
    } catch (...) {
        return Failed(error);
    }
}

int Compared(const char* old_record, std::size_t old_size, const char* new_record, std::size_t new_size, char** json,
    unsigned* changed, tarnik_hwid_error* error)
{
    try {
        return Answered(AskCompare(RecordInput::Text({old_record, old_size}, "old record"),
            RecordInput::Text({new_record, new_size}, "new record"), Told::Json), json, changed, error);
    } catch (...) {
        return Failed(error);
    }
}

} // namespace

extern "C" {

int TARNIK_HWID_CALL tarnik_hwid_get(char* out, size_t out_size, tarnik_hwid_error* error)
{
    if (!out)
        return Fail(error, TARNIK_HWID_E_ARGUMENT, "No buffer for the HWID was given.");
    if (out_size < TARNIK_HWID_BUFFER_SIZE)
        return Fail(error, TARNIK_HWID_E_BUFFER_TOO_SMALL, "The buffer cannot hold the HWID: it needs 33 bytes.");
    try {
        const Outcome outcome = AskMachine(Answer::HWID);
        if (outcome.Of == Outcome::Result::Done) {
            if (outcome.HWID.size() != TARNIK_HWID_LENGTH)
                return Fail(error, TARNIK_HWID_E_INTERNAL, "The HWID is not 32 digits long: " + outcome.HWID);
            std::memcpy(out, outcome.HWID.c_str(), TARNIK_HWID_BUFFER_SIZE);
        }
        return Reported(outcome, error);
    } catch (...) {
        return Failed(error);
    }
}

int TARNIK_HWID_CALL tarnik_hwid_record(char** json, tarnik_hwid_error* error)
{
    if (!json)
        return Fail(error, TARNIK_HWID_E_ARGUMENT, "No place for the record was given.");
    *json = nullptr;
    try {
        // After a failure, the failure's object: the error and the facts read before it.
        return Answered(AskMachine(Answer::Record), json, nullptr, error);
    } catch (...) {
        return Failed(error);
    }
}

int TARNIK_HWID_CALL tarnik_hwid_against(const char* record, size_t record_size, char** json,
    tarnik_hwid_error* error)
{
    if (json)
        *json = nullptr;
    if (!record)
        return Fail(error, TARNIK_HWID_E_ARGUMENT, "No record was given.");
    return Against(record, record_size, json, nullptr, error);
}

int TARNIK_HWID_CALL tarnik_hwid_compare(const char* old_record, size_t old_size, const char* new_record,
    size_t new_size, char** json, tarnik_hwid_error* error)
{
    if (json)
        *json = nullptr;
    if (!old_record || !new_record)
        return Fail(error, TARNIK_HWID_E_ARGUMENT, old_record ? "No new record was given." : "No old record was given.");
    return Compared(old_record, old_size, new_record, new_size, json, nullptr, error);
}

int TARNIK_HWID_CALL tarnik_hwid_against_facts(const char* record, size_t record_size, unsigned int* changed,
    tarnik_hwid_error* error)
{
    if (changed)
        *changed = 0;
    if (!record)
        return Fail(error, TARNIK_HWID_E_ARGUMENT, "No record was given.");
    if (!changed)
        return Fail(error, TARNIK_HWID_E_ARGUMENT, "No place for the changed facts was given.");
    return Against(record, record_size, nullptr, changed, error);
}

int TARNIK_HWID_CALL tarnik_hwid_compare_facts(const char* old_record, size_t old_size, const char* new_record,
    size_t new_size, unsigned int* changed, tarnik_hwid_error* error)
{
    if (changed)
        *changed = 0;
    if (!old_record || !new_record)
        return Fail(error, TARNIK_HWID_E_ARGUMENT, old_record ? "No new record was given." : "No old record was given.");
    if (!changed)
        return Fail(error, TARNIK_HWID_E_ARGUMENT, "No place for the changed facts was given.");
    return Compared(old_record, old_size, new_record, new_size, nullptr, changed, error);
}

const char* TARNIK_HWID_CALL tarnik_hwid_code_name(int code)
{
    const char* name = CodeName(code);
    return name ? name : "unknown code";
}

const char* TARNIK_HWID_CALL tarnik_hwid_version(void)
{
    return TARNIK_VERSION_TEXT;
}

void TARNIK_HWID_CALL tarnik_hwid_free(char* text)
{
    std::free(text);
}

} // extern "C"
