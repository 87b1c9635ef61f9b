// Linux: what sysfs and the container markers tell, read from crafted trees.
#include "cli/Environment.h"
#include "identifier/Sysfs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

namespace fs = std::filesystem;

// Builds small imitations of a sysfs or root tree in a fresh temporary folder and checks what the
// readers tell from them. SetUp gives each test its own root, which the test fills through Device
// and Write before it calls RemovableBus on a device folder or ContainerMarkerUnder on the root.
// TearDown deletes the whole tree, so no test sees another's files.
class Tree : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to
        // a literal.
        char name[] = "/tmp/tarnik-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
    }
    void TearDown() override { fs::remove_all(root); }

    // A device folder on `bus`, its parents made as plain folders.
    std::string Device(const std::string& path, const std::string& bus)
    {
        const fs::path dir = root / path;
        fs::create_directories(dir);
        // No test creates the bus folder, so the link dangles and only its text, which ends in the
        // bus name, tells the bus. A second call for the same path would throw, because the link
        // already exists.
        fs::create_symlink("../../../bus/" + bus, dir / "subsystem");
        return dir.string();
    }
    // An ofstream makes no folders and a failed open goes unnoticed here, so the parent folder
    // must exist first. The temporary closes the file at the end of the statement, before a reader
    // opens it.
    void Write(const std::string& path, const std::string& text) { std::ofstream(root / path) << text; }

    fs::path root;
};

TEST_F(Tree, UsbAdapterHangsFromAUsbDevice)
{
    Device("devices/pci0000:00/0000:00:14.0", "pci");
    Device("devices/pci0000:00/0000:00:14.0/usb2/2-1", "usb");
    const std::string iface = Device("devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", "usb");
    EXPECT_EQ(RemovableBus(iface), "USB");
}

TEST_F(Tree, ThunderboltNetworking)
{
    EXPECT_EQ(RemovableBus(Device("devices/pci0000:00/0000:00:0d.2/domain0/0-0/0-1/0-1.0", "thunderbolt")),
        "Thunderbolt");
}

TEST_F(Tree, PciAdapterBehindAnExternalPort)
{
    Device("devices/pci0000:00/0000:00:07.0", "pci");
    const std::string nic = Device("devices/pci0000:00/0000:00:07.0/0000:3a:00.0", "pci");
    // Adapter and port are both on pci; this file is what makes the answer "Thunderbolt" and not
    // empty.
    Write("devices/pci0000:00/0000:00:07.0/0000:3a:00.0/removable", "removable\n");
    EXPECT_EQ(RemovableBus(nic), "Thunderbolt");
}

TEST_F(Tree, BuiltInPciAdapter)
{
    const std::string nic = Device("devices/pci0000:00/0000:00:1f.6", "pci");
    Write("devices/pci0000:00/0000:00:1f.6/removable", "fixed\n");
    EXPECT_EQ(RemovableBus(nic), "");
    EXPECT_EQ(RemovableBus(Device("devices/pci0000:00/0000:00:03.0/virtio2", "virtio")), "");
    EXPECT_EQ(RemovableBus(""), "");
    EXPECT_EQ(RemovableBus("relative/path"), "");
}

struct MarkerCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // path under the root, content
    std::string marker;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

// Tree is already a testing::Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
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
