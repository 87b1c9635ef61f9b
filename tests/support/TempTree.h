// A folder tree made for one test under /tmp, removed after it: the sysfs and root trees the
// Linux readers are pointed at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

class Tree : public testing::Test {
protected:
    void SetUp() override
    {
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
        fs::create_symlink("../../../bus/" + bus, dir / "subsystem");
        return dir.string();
    }
    void Write(const std::string& path, const std::string& text) { std::ofstream(root / path) << text; }

    fs::path root;
};
