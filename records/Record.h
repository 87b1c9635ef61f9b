// A record: what `tarnik-hwid --json` printed on an earlier run, by this version or an earlier
// one, on Linux or Windows, read back to compare with the machine now.
#pragma once

#include "identifier/Errors.h"
#include "identifier/MachineFacts.h"
#include "records/Warnings.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// A record that cannot be used. From ParseRecord the message completes "the record ...": "is not
// JSON: ..."; from LoadRecord it is the whole message.
class RecordError : public Exception {
public:
    explicit RecordError(const std::string& message) : Exception(FailureKind::UnusableRecord, message) {}
};

// The keys of a record, each spelled here once: the writer below writes them and the reader reads
// them back. A record's keys only grow.
namespace RecordKey {
inline constexpr char Version[] = "version";
inline constexpr char HWID[] = "hwid";
inline constexpr char Facts[] = "facts";
inline constexpr char Fragments[] = "fragments";
inline constexpr char Joined[] = "joined";
inline constexpr char Warnings[] = "warnings";
inline constexpr char Error[] = "error";                // a failed run's record holds it, not a HWID
inline constexpr char OSErrorCode[] = "os_error_code";
// In "facts"; the three facts as the slice table names them.
inline constexpr const char* ComputerName = SliceOf(Fact::ComputerName).Key;
inline constexpr char ComputerNameHex[] = "computer_name_utf8_hex"; // the name's exact bytes
inline constexpr char CpuidEax[] = "cpuid_eax";
inline constexpr char CpuidEdx[] = "cpuid_edx";
// Only where the processor fact is MIDR_EL1 (64-bit ARM): how, of which CPU, from where and why.
inline constexpr char ProcessorSource[] = "processor_source";
inline constexpr char MidrEl1[] = "midr_el1";
inline constexpr char ProcessorCpu[] = "processor_cpu";
inline constexpr char ProcessorPath[] = "processor_path";
inline constexpr char ProcessorReason[] = "processor_reason";
inline constexpr const char* AdapterAddress = SliceOf(Fact::AdapterAddress).Key;
inline constexpr char AdapterName[] = "adapter_name";
inline constexpr char AdapterSource[] = "adapter_address_source";
inline constexpr char AdapterReason[] = "adapter_reason";
inline constexpr char PassedOver[] = "adapters_passed_over";
inline constexpr char SystemVolume[] = "system_volume";
inline constexpr const char* VolumeSerial = SliceOf(Fact::VolumeSerial).Key;
// In each of "adapters_passed_over", and of "warnings".
inline constexpr char Name[] = "name";
inline constexpr char Reason[] = "reason";
inline constexpr char ReasonCode[] = "reason_code"; // the verdict's code beside its words; not in earlier records
inline constexpr char Code[] = "code";
inline constexpr char Text[] = "text";
} // namespace RecordKey

struct Record {
    std::string Version;      // of the tool that wrote it; empty when it does not say
    std::string HWID;         // 32 upper-case hexadecimal digits
    // The four facts and the system volume; the adapter's name and source, the adapters passed over (by
    // name and verdict, without their addresses) and
    // whether the name and serial could be read, when it tells them.
    MachineFacts Facts;
    // It has "adapters_passed_over" (Windows records of earlier versions leave it empty).
    bool ListsPassedOver = false;
};

// A record is a few kilobytes; anything beyond this is not one.
inline constexpr std::size_t MaxRecordBytes = 1024 * 1024;
inline constexpr char MaxRecordText[] = "1 MiB";

// The record --json prints: the facts, the fragments, the HWID and the warnings.
std::string WriteRecord(const MachineFacts& facts, const HWIDComposition& c, const std::vector<Warning>& warnings);
// --json on a failure: the error and the facts gathered before it.
std::string WriteFailedRecord(const MachineFacts& facts, const Gathering& progress, const std::exception& e);

// Reads a record from the text --json printed (UTF-8, or UTF-16 with its byte-order mark as
// Windows PowerShell saves it). Keys it does not know are left alone. Throws RecordError.
Record ParseRecord(std::string_view text);

// Reads and parses the record at `path` ("-": standard input). Throws RecordError with the whole
// message: "cannot read the record 'x': reason", "the record 'x' is not JSON: ...". `what` names
// it in messages: "record", or "old record" and "new record" when two are compared.
Record LoadRecord(const std::string& path, const std::string& what = "record");

// Parses a record's text; the message of a RecordError names it by `which`: "the record is not
// JSON: ...", "the old record ...".
Record ReadRecord(std::string_view text, const std::string& which);

// "Linux" or "Windows" as the record tells; empty when it does not.
std::string RecordPlatform(const Record& record);

// The kind of processor the facts are of: "x86" (identification leaf 1; every record written
// before 64-bit ARM was read) or "64-bit ARM" (MIDR_EL1).
const char* ProcessorKind(const MachineFacts& facts);

} // namespace tarnik
