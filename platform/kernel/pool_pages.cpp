#include "platform/kernel/pool_pages.h"

#include <sys/mman.h>

#include <cstdint>

#include "platform/kernel/kernel_failure.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_POOL_PAGES_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORV_POOL_PAGES_ASAN 1
#endif
#if defined(ORV_POOL_PAGES_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace kernel {
namespace {

void Poison(void* address, size_t bytes) {
#if defined(ORV_POOL_PAGES_ASAN)
    ASAN_POISON_MEMORY_REGION(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

void Unpoison(void* address, size_t bytes) {
#if defined(ORV_POOL_PAGES_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

constexpr uintptr_t kLowLimit = uintptr_t{1} << 32;

}  // namespace

void* AllocateSharedPages(size_t bytes, size_t* span) {
    *span = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
    if (*span == 0) *span = kPageBytes;
    void* pages = mmap(nullptr, *span, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return nullptr;
    Poison(static_cast<char*>(pages) + bytes, *span - bytes);
    return pages;
}

void FreeSharedPages(void* pages, size_t bytes, size_t span) {
    (void)bytes;
    Unpoison(pages, span);  // the next mapping at these addresses starts clean
    if (munmap(pages, span) != 0) Fail("pool: the host refused to unmap %zu bytes of pages", span);
}

void* MapLowView(void* pages, size_t span) {
#if defined(MAP_32BIT) && defined(MREMAP_FIXED)
    // Room below 2 GB first, then the same pages placed over it.
    void* room = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (room == MAP_FAILED) return nullptr;
    void* view = mremap(pages, 0, span, MREMAP_MAYMOVE | MREMAP_FIXED, room);
    if (view == MAP_FAILED || reinterpret_cast<uintptr_t>(view) + span > kLowLimit) {
        munmap(view == MAP_FAILED ? room : view, span);
        return nullptr;
    }
    return view;
#else
    (void)pages;
    (void)span;
    Fail("pool: this host offers no view of pages below 4 GB");
#endif
}

void UnmapView(void* view, size_t span) {
    if (munmap(view, span) != 0) Fail("pool: the host refused to unmap a view of %zu bytes", span);
}

}  // namespace kernel
