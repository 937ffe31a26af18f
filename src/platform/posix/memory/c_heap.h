// The tool's own objects live on the C heap: made with malloc and placement
// new, not with operator new, whose library the tool then need not load
// (on Linux it needs nothing of the C++ runtime).
#pragma once

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace clipdump::posix {

// A new T initialised from `args`, or null when there is no memory for it.
template <class T, class... Args>
T* CNew(Args&&... args) {
    void* memory = std::malloc(sizeof(T));
    return memory != nullptr ? new (memory) T{std::forward<Args>(args)...} : nullptr;
}

// Destroys and frees what CNew made; null is let be.
template <class T>
void CDelete(T* object) {
    if (object == nullptr) return;
    object->~T();
    std::free(object);
}

// Frees with free(): what malloc made, and what a C library hands over for
// its caller to free (an xcb reply).
struct FreeWithC {
    void operator()(void* memory) const { std::free(memory); }
};

// Owns a block on the C heap.
template <class T>
using CHeapPtr = std::unique_ptr<T, FreeWithC>;

}  // namespace clipdump::posix
