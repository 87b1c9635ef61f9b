// Whether a path names anything, asked of POSIX without opening it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tarnik {

// Whether a symbolic link counts for itself or for what it leads to: a marker file is there even
// as a dangling link; a socket is there only when the link leads to one, as connect() follows it.
enum class Links { Followed, NotFollowed };

inline bool Exists(const std::string& path, Links links)
{
    struct stat info {};
    return (links == Links::Followed ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0;
}

} // namespace tarnik
