/*
 * Keeps one private mapping whose address range Reserve takes and Unmap returns. In between,
 * Prepare populates it from the front ahead of writes, and Release drops pages already used.
 * Prepare resumes at populated_, which Release leaves unchanged, so released pages come back by
 * faults when touched.
 */
#include "platform/posix/memory/page_block.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older headers lack it
#endif

namespace clipdump::posix {

bool PageBlock::Offered() {
    rlimit address_space{};
    return getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur == RLIM_INFINITY;
}

bool PageBlock::Reserve(std::size_t capacity) {
    // An earlier block goes first, so its pointers die even if the new mapping fails.
    Unmap();
    void* mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return false;
    data_ = static_cast<char*>(mapped);
    capacity_ = capacity;
    return true;
}

void PageBlock::Prepare(std::size_t end) {
    if (data_ == nullptr || end <= populated_) return;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, an end of 5000 populates up to 8192, or to capacity_ if smaller.
    const std::size_t until = std::min(capacity_, (end + page - 1) / page * page);
    // A kernel before 5.14 refuses the advice: its pages come as they are
    // written.
    madvise(data_ + populated_, until - populated_, MADV_POPULATE_WRITE);
    populated_ = until;
}

void PageBlock::Release(std::size_t from, std::size_t to) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounding inwards spares bytes sharing an edge page: [5000, 13000) releases only [8192,
    // 12288).
    from = (from + page - 1) / page * page;
    to = std::min(to, capacity_) / page * page;
    if (data_ != nullptr && to > from) madvise(data_ + from, to - from, MADV_DONTNEED);
}

void PageBlock::Unmap() {
    if (data_ != nullptr) munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = populated_ = 0;
}

}  // namespace clipdump::posix
