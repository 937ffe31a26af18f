#include "platform/posix/memory/huge_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/posix/file_descriptor.h"

namespace clipdump::posix {

void PreferHugePages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < HugeBlock::kHugePage) return;
    // The advice covers every page of the block, not just its whole huge
    // pages: advice on part of a mapping splits it in two, and a split
    // mapping cannot be grown in place, so each realloc would copy it.
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = start & ~(page - 1);
    const std::uintptr_t last = (start + size + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

bool HugeBlock::Offered() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    rlimit address_space{};
    if (getrlimit(RLIMIT_AS, &address_space) != 0 || address_space.rlim_cur != RLIM_INFINITY) return false;
    // "always [madvise] never": the setting in force is bracketed.
    const FileDescriptor setting(open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC));
    char text[64] = {};
    if (!setting || read(setting.get(), text, sizeof text - 1) <= 0) return false;
    return std::strstr(text, "[always]") != nullptr || std::strstr(text, "[madvise]") != nullptr;
#else
    return false;
#endif
}

bool HugeBlock::Reserve(std::size_t capacity) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    Unmap();
    if (capacity > SIZE_MAX - 2 * kHugePage) return false;
    const std::size_t length = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    // Mapped one huge page longer, and trimmed to an aligned start: only
    // whole aligned huge pages can be huge.
    void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return false;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned != start) munmap(mapped, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + length), kHugePage - (aligned - start));
    data_ = reinterpret_cast<char*>(aligned);
    capacity_ = length;
    if (madvise(data_, capacity_, MADV_HUGEPAGE) != 0) {
        Unmap();
        return false;
    }
    return true;
#else
    (void)capacity;
    return false;
#endif
}

void HugeBlock::PreferSmallPages(std::size_t from, std::size_t size) {
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
    const std::size_t first = (from + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t last = (from + size + kHugePage - 1) / kHugePage * kHugePage;
    if (data_ != nullptr && last > first && last <= capacity_) madvise(data_ + first, last - first, MADV_NOHUGEPAGE);
#else
    (void)from;
    (void)size;
#endif
}

void HugeBlock::Release(std::size_t from, std::size_t to) {
    from = (from + kHugePage - 1) / kHugePage * kHugePage;
    to = to / kHugePage * kHugePage;
    if (data_ != nullptr && to > from && to <= capacity_) madvise(data_ + from, to - from, MADV_DONTNEED);
}

void HugeBlock::Unmap() {
    if (data_ != nullptr) munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
}

}  // namespace clipdump::posix
