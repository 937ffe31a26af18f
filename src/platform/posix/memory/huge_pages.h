// Large blocks of clipboard text are touched once from end to end: on Linux
// they are backed by huge pages where the system allows it, which takes a
// few hundred page faults off every MiB.
#pragma once

#include <cstddef>

namespace clipdump::posix {

// Asks for huge pages for a block of at least 2 MiB at [data, data + size),
// best the whole of a mapping of its own, as malloc makes for large blocks
// (elsewhere the advice also reaches its neighbours, to no harm). Only
// advice: nothing changes where the system does not take it.
void PreferHugePages(void* data, std::size_t size);

}  // namespace clipdump::posix
