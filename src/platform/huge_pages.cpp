/*
 * Rounds a block inward to 2 MiB boundaries and gives madvise only that range, ignoring its
 * result.
 */
#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace clipdump::platform {

void PreferHugePages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = 2u << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    // A 512 KiB block at address 1 MiB gives first 2 MiB and last 0; without the test, the
    // unsigned length would wrap.
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace clipdump::platform
