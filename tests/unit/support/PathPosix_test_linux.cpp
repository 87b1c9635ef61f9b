/*
 * Builds a small directory of a file, a working link and a dangling link, and checks Exists on
 * each in both link modes, and on a name that is not there.
 */
#include "support/PathPosix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

namespace fs = std::filesystem;

// A dangling link is there for a marker (the link itself) and not for a socket (what it leads to).
TEST(Exists, FollowsLinksOnlyWhenAsked)
{
    // The process id keeps parallel runs apart; remove_all clears what an aborted run with the
    // same id may have left, which would make create_symlink fail.
    const fs::path dir = fs::temp_directory_path() / ("tarnik-exists-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "file") << "x";
    fs::create_symlink(dir / "file", dir / "to-file");
    // Creating a link does not need its target, and "gone" is never created.
    fs::create_symlink(dir / "gone", dir / "dangling");

    struct Case {
        const char* name;
        bool followed, notFollowed;
    };
    const std::vector<Case> cases = {
        {"file", true, true},
        {"to-file", true, true},
        {"dangling", false, true},
        {"gone", false, false},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        EXPECT_EQ(Exists(path, Links::Followed), c.followed) << c.name;
        EXPECT_EQ(Exists(path, Links::NotFollowed), c.notFollowed) << c.name;
    }
    fs::remove_all(dir);
}

} // namespace
