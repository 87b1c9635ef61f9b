// The C ABI over the console tool's own requests: every C++ failure is caught here and becomes a
// code and the message the tool prints.

#define TARNIK_HWID_BUILDING
#include "library/tarnik_hwid.h"

#include "generated/version.h"
#include "identifier/HWIDInformation.h"
#include "library/Codes.h"
#include "records/Changes.h"
#include "records/Record.h"
#include "records/Report.h"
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

// `which` completes the message as the console tool words it without a file's name: "the record
// is not JSON: ...", "the old record ...".
Record Parsed(const char* text, std::size_t size, const char* which)
{
    try {
        return ParseRecord(std::string_view(text, size));
    } catch (const RecordError& e) {
        throw RecordError(std::string(which) + " " + e.what());
    }
}

// The machine's failure: its failure object in *json, then its code and message.
[[noreturn]] void MachineFailed(const MachineRun& machine, char** json)
{
    if (json)
        *json = Handed(RecordJson(machine));
    std::rethrow_exception(machine.Failure);
}

int Outcome(const Comparison& comparison)
{
    return comparison.SameHWID ? TARNIK_HWID_OK : TARNIK_HWID_DIFFERENT;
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

// The saved record against this machine: both the JSON and the mask are optional here.
int Against(const char* record, std::size_t record_size, char** json, unsigned* changed, tarnik_hwid_error* error)
{
    try {
        // An unusable record ends the call before anything is asked of the machine.
        const Record saved = Parsed(record, record_size, "the record");
        const MachineRun machine = ReadMachine();
        if (machine.Failure)
            MachineFailed(machine, json);
        const Comparison comparison = CompareWithMachine(saved, machine);
        if (json)
            *json = Handed(ComparisonJson(saved, comparison));
        if (changed)
            *changed = ChangedFacts(comparison);
        return Ok(error, Outcome(comparison));
    } catch (...) {
        // A failure of the machine leaves its failure object in *json.
        return Failed(error);
    }
}

int Compared(const char* old_record, std::size_t old_size, const char* new_record, std::size_t new_size, char** json,
    unsigned* changed, tarnik_hwid_error* error)
{
    try {
        const Record then = Parsed(old_record, old_size, "the old record");
        const Record now = Parsed(new_record, new_size, "the new record");
        const Comparison comparison = Compare(then, now);
        if (json)
            *json = Handed(ComparisonJson(then, now, comparison));
        if (changed)
            *changed = ChangedFacts(comparison);
        return Ok(error, Outcome(comparison));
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
        const std::string hwid = GetHWID();
        if (hwid.size() != TARNIK_HWID_LENGTH)
            return Fail(error, TARNIK_HWID_E_INTERNAL, "The HWID is not 32 digits long: " + hwid);
        std::memcpy(out, hwid.c_str(), TARNIK_HWID_BUFFER_SIZE);
        return Ok(error);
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
        const MachineRun machine = ReadMachine();
        if (machine.Failure)
            MachineFailed(machine, json);
        *json = Handed(RecordJson(machine));
        return Ok(error);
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
