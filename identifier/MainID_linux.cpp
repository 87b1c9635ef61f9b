#include "identifier/MainID.h"

#include "identifier/Converter.h"
#include "identifier/Errors.h"
#include "support/ScopedPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace tarnik {

namespace {

// "0x" + 16 digits + "\n" is all the kernel writes; a little more is read to tell a longer file.
constexpr std::size_t LongestRegisterText = 19;

// Up to `limit` bytes of `path`; false with errno's text when it cannot be read.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& content, std::string& reason)
{
    content.clear();
    const UniqueDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        reason = std::strerror(errno);
        return false;
    }
    char buffer[64];
    while (content.size() < limit) {
        const ssize_t n = read(fd.get(), buffer, std::min(sizeof buffer, limit - content.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// A file's text in a message: printable ASCII as it is, other bytes as \xNN, cut short.
std::string Quoted(std::string_view text)
{
    std::string out = "'";
    for (std::size_t i = 0; i < text.size() && i < 24; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            out += "\\n";
        else if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'')
            out += static_cast<char>(c);
        else
            out += "\\x" + IntToHex(c, 2);
    }
    return out + (text.size() > 24 ? "'..." : "'");
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The CPU numbers of the cpu<N> folders under `tree`, ascending; false when it cannot be listed.
bool CPUFolders(const std::string& tree, std::vector<int>& cpus, std::string& reason)
{
    cpus.clear();
    DIR* dir = opendir(tree.c_str());
    if (!dir) {
        reason = std::strerror(errno);
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() < 4 || name.size() > 10 || name.substr(0, 3) != "cpu")
            continue;
        const std::string_view digits = name.substr(3);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
            || (digits.size() > 1 && digits[0] == '0'))
            continue;
        cpus.push_back(std::stoi(std::string(digits)));
    }
    closedir(dir);
    std::sort(cpus.begin(), cpus.end());
    return true;
}

std::string CPUFolder(const std::string& tree, int cpu)
{
    return tree + "/cpu" + std::to_string(cpu);
}

std::string RegisterFile(const std::string& tree, int cpu)
{
    return CPUFolder(tree, cpu) + "/regs/identification/midr_el1";
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Why a CPU shows no register: the kernel shows it for the CPUs that are online.
std::string Absent(const std::string& tree, int cpu)
{
    std::string text, reason;
    if (ReadSmallFile(CPUFolder(tree, cpu) + "/online", 4, text, reason) && (text == "0\n" || text == "0"))
        return "offline";
    return "no midr_el1";
}

// CPUs passed over with why, in ranges: "cpu0-3: offline, cpu5: no midr_el1".
std::string Ranges(const std::vector<std::pair<int, std::string>>& cpus)
{
    std::string out;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1].first == cpus[j].first + 1 && cpus[j + 1].second == cpus[i].second)
            ++j;
        out += (out.empty() ? "cpu" : ", cpu") + std::to_string(cpus[i].first)
            + (j > i ? "-" + std::to_string(cpus[j].first) : std::string()) + ": " + cpus[i].second;
        i = j + 1;
    }
    return out;
}

} // namespace

bool ParseMIDR(std::string_view text, std::uint32_t& value, std::string& reason)
{
    value = 0;
    std::string_view digits = text;
    if (!digits.empty() && digits.back() == '\n')
        digits.remove_suffix(1);
    if (text.empty()) {
        reason = "it is empty";
        return false;
    }
    if (text.size() > LongestRegisterText) {
        reason = "it is longer than the kernel writes a register: " + Quoted(text);
        return false;
    }
    if (digits.size() < 2 || digits[0] != '0' || (digits[1] != 'x' && digits[1] != 'X')) {
        reason = "it does not start with 0x as the kernel writes it: " + Quoted(text);
        return false;
    }
    digits.remove_prefix(2);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
        reason = "it is not 0x and hexadecimal digits: " + Quoted(text);
        return false;
    }
    const unsigned long long full = std::stoull(std::string(digits), nullptr, 16);
    if (full >> 32) {
        reason = "bits 63 to 32, which the architecture keeps zero, are set: " + Quoted(text);
        return false;
    }
    value = static_cast<std::uint32_t>(full);
    return true;
}

std::vector<int> ParseCPUList(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    std::vector<int> cpus;
    if (text.empty() || text.size() > 4096)
        return {};
    std::size_t at = 0;
    const auto number = [&](int& n) {
        const std::size_t start = at;
        n = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 7)
            n = n * 10 + (text[at++] - '0');
        return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
    };
    while (at < text.size()) {
        int first = 0, last = 0;
        if (!number(first))
            return {};
        last = first;
        if (at < text.size() && text[at] == '-') {
            ++at;
            if (!number(last) || last < first || last - first > 65536)
                return {};
        }
        for (int cpu = first; cpu <= last; ++cpu)
            cpus.push_back(cpu);
        if (at < text.size() && text[at++] != ',')
            return {};
        if (at == text.size() && text.back() == ',')
            return {};
    }
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

int LowestOnlineCPU(const std::string& tree)
{
    std::string text, reason;
    if (!ReadSmallFile(tree + "/online", 4096 + 1, text, reason))
        return -1;
    const std::vector<int> cpus = ParseCPUList(text);
    return cpus.empty() ? -1 : cpus.front();
}

MIDRReading ReadMIDRFromSysfs(const std::string& tree)
{
    MIDRReading reading;
    std::vector<int> cpus;
    std::string reason;
    if (!CPUFolders(tree, cpus, reason)) {
        reading.Note = tree + " cannot be read (" + reason + ")";
        return reading;
    }
    std::vector<std::pair<int, std::string>> passed;
    for (int cpu : cpus) {
        const std::string path = RegisterFile(tree, cpu);
        if (!Exists(path)) {
            passed.emplace_back(cpu, Absent(tree, cpu));
            continue;
        }
        std::string text;
        if (!ReadSmallFile(path, LongestRegisterText + 1, text, reason))
            throw Exception(FailureKind::NoProcessorId,
                "The processor's MIDR_EL1 cannot be read from " + path + ": " + reason);
        // The kernel writes nothing when it has no value for the CPU (sysfs ABI): not shown.
        if (text.empty()) {
            passed.emplace_back(cpu, "empty midr_el1");
            continue;
        }
        if (!ParseMIDR(text, reading.Value, reason))
            throw Exception(FailureKind::NoProcessorId,
                "The processor's MIDR_EL1 in " + path + " is not a register value: " + reason);
        reading.Found = true;
        reading.CPU = cpu;
        reading.Path = path;
        break;
    }
    if (!reading.Found) {
        reading.Note = cpus.empty() ? "no CPU in " + tree : "no CPU shows midr_el1 in sysfs (" + Ranges(passed) + ")";
        return reading;
    }
    reading.Note = "cpu" + std::to_string(reading.CPU) + ", the lowest-numbered CPU that shows it";
    if (!passed.empty())
        reading.Note += " (" + Ranges(passed) + ")";
    // The other cores' registers, only to say whether they differ: the first CPU of each other kind.
    std::map<std::uint32_t, int> kinds{{reading.Value, reading.CPU}};
    for (int cpu : cpus) {
        std::string text;
        std::uint32_t value = 0;
        if (cpu > reading.CPU && ReadSmallFile(RegisterFile(tree, cpu), LongestRegisterText + 1, text, reason)
            && ParseMIDR(text, value, reason))
            kinds.emplace(value, cpu);
    }
    if (kinds.size() > 1) {
        std::string others;
        for (const auto& [value, cpu] : kinds)
            if (cpu != reading.CPU)
                others += (others.empty() ? "" : ", ") + ("cpu" + std::to_string(cpu) + " " + IntToHex(value, 8));
        reading.Note += "; the cores differ (also " + others + "): this one stands for all of them";
    }
    return reading;
}

} // namespace tarnik
