// What the console tool knows about where it runs, beyond the four facts.
#pragma once

#include <cstddef>
#include <string>

namespace tarnik {

// "Linux" or "Windows".
const char* ThisPlatform();

// What shows that this runs inside a container: "/.dockerenv", "/run/.containerenv", or
// "container=<name> in the environment of process 1"; empty when nothing does (always on Windows).
std::string ContainerMarker();
// The same, looking under `root` instead of "/" (for the tests).
std::string ContainerMarkerUnder(const std::string& root);

// Reads the file `path` ("-": standard input), at most `limit` bytes and one more, into
// `content`. False with the system's reason in `reason` when it cannot be read.
bool ReadInput(const std::string& path, std::size_t limit, std::string& content, std::string& reason);

} // namespace tarnik
