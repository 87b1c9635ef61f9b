// Move-only owners for what POSIX hands out and this code releases.
#pragma once

#include "support/UniqueHandle.h"

#include <ifaddrs.h>
#include <unistd.h>

namespace tarnik {

using UniqueDescriptor = UniqueHandle<int, ReleaseWith<::close>, -1>;
// The list getifaddrs allocates.
using UniqueInterfaceList = UniqueHandle<ifaddrs*, ReleaseWith<::freeifaddrs>>;

} // namespace tarnik
