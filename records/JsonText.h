// JSON as the console tool prints it: its records and its comparisons.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tarnik {

// Two spaces an indent, a newline at the end; text that is not valid UTF-8 replaced.
std::string Dump(const nlohmann::ordered_json& json);

} // namespace tarnik
