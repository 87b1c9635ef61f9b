// Linux: what sysfs tells of an adapter's bus, read from crafted trees.
#include "identifier/Sysfs.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnik;

namespace {

// Builds device folders under a temporary root and passes the path Device returns to RemovableBus.
// A USB or Thunderbolt device is named by its bus, a PCI one by the text of its removable file,
// and anything else gives an empty string.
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
    // The bus is pci here as in the built-in case below; only this file's text, "removable"
    // against "fixed", tells them apart.
    Write("devices/pci0000:00/0000:00:07.0/0000:3a:00.0/removable", "removable\n");
    EXPECT_EQ(RemovableBus(nic), "Thunderbolt");
}

TEST_F(Tree, BuiltInPciAdapter)
{
    const std::string nic = Device("devices/pci0000:00/0000:00:1f.6", "pci");
    Write("devices/pci0000:00/0000:00:1f.6/removable", "fixed\n");
    EXPECT_EQ(RemovableBus(nic), "");
    // No removable file is written for this one, and that counts as built in.
    EXPECT_EQ(RemovableBus(Device("devices/pci0000:00/0000:00:03.0/virtio2", "virtio")), "");
    EXPECT_EQ(RemovableBus(""), "");
    EXPECT_EQ(RemovableBus("relative/path"), "");
}

} // namespace
