// A record: what `tarnik-hwid --json` printed on an earlier run, by this version or an earlier
// one, on Linux or Windows, read back to compare with the machine now.
#pragma once

#include "identifier/HWIDInformation.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// A record that cannot be used. From ParseRecord the message completes "the record ...": "is not
// JSON: ..."; from LoadRecord it is the whole message.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The keys of a record's facts: --json writes them and the reader reads them back.
namespace RecordKey {
inline constexpr char ComputerName[] = "computer_name";
inline constexpr char ComputerNameHex[] = "computer_name_utf8_hex"; // the name's exact bytes
inline constexpr char CpuidEax[] = "cpuid_eax";
inline constexpr char CpuidEdx[] = "cpuid_edx";
inline constexpr char AdapterAddress[] = "adapter_address";
inline constexpr char AdapterName[] = "adapter_name";
inline constexpr char AdapterSource[] = "adapter_address_source";
inline constexpr char AdapterReason[] = "adapter_reason";
inline constexpr char PassedOver[] = "adapters_passed_over";
inline constexpr char SystemVolume[] = "system_volume";
inline constexpr char VolumeSerial[] = "volume_serial";
} // namespace RecordKey

struct Record {
    std::string Version;      // of the tool that wrote it; empty when it does not say
    std::string HWID;         // 32 upper-case hexadecimal digits
    // The four facts and the system volume; the adapter's name and source, the adapters passed over
    // (listed by name and reason, no addresses) and whether the name and serial could be read, when
    // it tells them.
    MachineFacts Facts;
    // It has "adapters_passed_over" (Windows records of earlier versions leave it empty).
    bool ListsPassedOver = false;
};

// A record is a few kilobytes; anything beyond this is not one.
inline constexpr std::size_t MaxRecordBytes = 1024 * 1024;
inline constexpr char MaxRecordText[] = "1 MiB";

// Reads a record from the text --json printed (UTF-8, or UTF-16 with its byte-order mark as
// Windows PowerShell saves it). Keys it does not know are left alone. Throws RecordError.
Record ParseRecord(std::string_view text);

// Reads and parses the record at `path` ("-": standard input). Throws RecordError with the whole
// message: "cannot read the record 'x': reason", "the record 'x' is not JSON: ...". `what` names
// it in messages: "record", or "old record" and "new record" when two are compared.
Record LoadRecord(const std::string& path, const std::string& what = "record");

// "Linux" or "Windows" as the record tells; empty when it does not.
std::string RecordPlatform(const Record& record);
