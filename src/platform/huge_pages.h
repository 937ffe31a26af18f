// Large blocks of clipboard text are touched once from end to end: on Linux
// they are backed by huge pages where the system allows it, which takes a
// few hundred page faults off every MiB.
#pragma once

#include <cstddef>

namespace clipdump::platform {

// Asks for huge pages for the whole 2 MiB pages inside [data, data + size).
// Only advice: nothing changes where the system does not take it.
void PreferHugePages(void* data, std::size_t size);

}  // namespace clipdump::platform
