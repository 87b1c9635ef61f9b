// Visual styles carried as data: "key = value" lines, a line starting with '#' is a comment, and the style is
// known by the name its data declares in the key "name".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

struct VisualStyle {
    std::string Name;
    std::map<std::string, std::string> Values;

    // A colour "#RRGGBB" as 0xRRGGBB; `fallback` when absent or malformed.
    std::uint32_t Color(const std::string& key, std::uint32_t fallback) const;
    // A whole number; `fallback` when absent or malformed.
    int Number(const std::string& key, int fallback) const;
};

// The style in `data`, or nothing when the data declares no name.
std::optional<VisualStyle> ParseVisualStyle(std::string_view data);

// The style called `name`, compared without regard to case, first among `loaded`, then among
// `carried`; the first match wins. Null when none matches.
const VisualStyle* FindVisualStyle(std::string_view name, const std::vector<VisualStyle>& loaded,
    const std::vector<VisualStyle>& carried);

// "Style '<name>' not found"
std::string StyleNotFoundMessage(std::string_view name);

} // namespace tarnik
