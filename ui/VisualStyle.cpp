/*
 * Parses style data into a map of trimmed strings and finds styles by name. Parsing insists only
 * on a name and leaves the other values as text. A malformed colour or number therefore shows up
 * when Color or Number reads it, and the caller's fallback takes its place.
 */
#include "ui/VisualStyle.h"

#include <cstdlib>

namespace tarnik {

namespace {

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Folds A to Z only; other bytes, such as those of non-ASCII letters, must match exactly.
bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::uint32_t VisualStyle::Color(const std::string& key, std::uint32_t fallback) const
{
    const auto it = Values.find(key);
    if (it == Values.end() || it->second.size() != 7 || it->second[0] != '#')
        return fallback;
    char* end = nullptr;
    // The size check leaves six characters after the '#'; a stray letter stops strtoul early, so
    // "#12345G" gives the fallback.
    const unsigned long value = std::strtoul(it->second.c_str() + 1, &end, 16);
    return *end == '\0' ? static_cast<std::uint32_t>(value) : fallback;
}

int VisualStyle::Number(const std::string& key, int fallback) const
{
    const auto it = Values.find(key);
    if (it == Values.end() || it->second.empty())
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(it->second.c_str(), &end, 10);
    // Trailing text counts as malformed: "50%" stops at the '%' and gives the fallback.
    return *end == '\0' ? static_cast<int>(value) : fallback;
}

std::optional<VisualStyle> ParseVisualStyle(std::string_view data)
{
    VisualStyle style;
    while (!data.empty()) {
        const auto end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view{} : data.substr(end + 1);
        line = Trim(line);
        const auto equals = line.find('=');
        // '#' marks a comment only at the line's start, so a value such as "#102030" survives.
        if (line.empty() || line[0] == '#' || equals == std::string_view::npos)
            continue;
        // Splits at the first '=', so a value may contain more of them; a repeated key keeps its
        // last value.
        style.Values[std::string(Trim(line.substr(0, equals)))] = std::string(Trim(line.substr(equals + 1)));
    }
    const auto name = style.Values.find("name");
    if (name == style.Values.end() || name->second.empty())
        return std::nullopt;
    style.Name = name->second;
    return style;
}

// The result points into the caller's vectors, so it holds only while they live and are not
// changed.
const VisualStyle* FindVisualStyle(std::string_view name, const std::vector<VisualStyle>& loaded,
    const std::vector<VisualStyle>& carried)
{
    for (const auto* styles : {&loaded, &carried})
        for (const VisualStyle& style : *styles)
            if (SameTextIgnoringCase(style.Name, name))
                return &style;
    return nullptr;
}

std::string StyleNotFoundMessage(std::string_view name)
{
    return "Style '" + std::string(name) + "' not found";
}

} // namespace tarnik
