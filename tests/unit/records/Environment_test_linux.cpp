// Linux: the container markers, read from crafted root trees.
#include "records/Environment.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace tarnik;

namespace {

struct MarkerCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // path under the root, content
    std::string marker;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class Markers : public Tree, public testing::WithParamInterface<MarkerCase> {};

TEST_P(Markers, TellAContainer)
{
    fs::create_directories(root / "run");
    fs::create_directories(root / "proc/1");
    for (const auto& [path, content] : GetParam().files)
        Write(path, content);
    EXPECT_EQ(ContainerMarkerUnder(root.string()), GetParam().marker);
}

INSTANTIATE_TEST_SUITE_P(Containers, Markers, testing::ValuesIn(std::vector<MarkerCase>{
    {"None", {{"proc/1/environ", std::string("HOME=/\0TERM=linux\0", 19)}}, ""},
    {"Docker", {{".dockerenv", ""}}, "/.dockerenv"},
    {"Podman", {{"run/.containerenv", "engine=\"podman\"\n"}}, "/run/.containerenv"},
    {"SystemdNspawn", {{"proc/1/environ", std::string("HOME=/\0container=systemd-nspawn\0", 33)}},
     "container=systemd-nspawn in the environment of process 1"},
    {"LxcLastWithoutEnd", {{"proc/1/environ", std::string("PATH=/bin\0container=lxc", 24)}},
     "container=lxc in the environment of process 1"},
    {"EmptyValue", {{"proc/1/environ", std::string("container=\0", 11)}}, ""},
}), [](const auto& info) { return info.param.name; });

} // namespace
