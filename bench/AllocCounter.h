#pragma once
// Counts heap allocations of the whole program made through new (C allocations inside the
// libraries, such as the physics library's own allocator, are not seen), so a benchmark can report
// allocations per frame.
// Include in exactly one source file of a benchmark program.
//
// For hunting what allocates: benchalloc::traceSites(true) also keeps the call stack of each
// allocation (the distinct stacks, each with its count) until traceSites(false), `tracing` switches
// the keeping on and off without forgetting; benchalloc::printSites() writes the stacks to stderr,
// most frequent first.
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace benchalloc {
inline std::atomic<long long> count{0};

struct Site {
    void* frames[14];
    int depth = 0;
    long long hits = 0;
};
inline constexpr int kMaxSites = 256;
inline Site sites[kMaxSites];
inline int siteCount = 0;
inline long long untraced = 0; // allocations past the table's room
inline bool tracing = false;
inline thread_local bool inTrace = false;

// Forgets the stacks kept so far.
inline void resetSites() {
    // The first backtrace loads the unwinder, which allocates: done before tracing starts.
    void* warm[2];
    backtrace(warm, 2);
    siteCount = 0;
    untraced = 0;
}
inline void traceSites(bool on) {
    if (on) resetSites();
    tracing = on;
}

inline void recordSite() {
    inTrace = true;
    Site s;
    s.depth = backtrace(s.frames, 14);
    int i = 0;
    for (; i < siteCount; ++i)
        if (sites[i].depth == s.depth &&
            std::memcmp(sites[i].frames, s.frames, sizeof(void*) * size_t(s.depth)) == 0)
            break;
    if (i < siteCount)
        ++sites[i].hits;
    else if (siteCount < kMaxSites)
        sites[siteCount++] = s, sites[i].hits = 1;
    else
        ++untraced;
    inTrace = false;
}

inline void printSites(int top = 20) {
    const bool was = tracing;
    tracing = false;
    std::sort(sites, sites + siteCount, [](const Site& a, const Site& b) { return a.hits > b.hits; });
    for (int i = 0; i < siteCount && i < top; ++i) {
        std::fprintf(stderr, "== %lld allocations from:\n", sites[i].hits);
        // Frame 0 and 1 are the counter and operator new.
        backtrace_symbols_fd(sites[i].frames + 2, std::max(sites[i].depth - 2, 0), 2);
    }
    if (untraced) std::fprintf(stderr, "== %lld allocations from further stacks\n", untraced);
    tracing = was;
}
} // namespace benchalloc

// GCC pairs the built-in new with free() and warns; this new is malloc-based.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    benchalloc::count.fetch_add(1, std::memory_order_relaxed);
    if (benchalloc::tracing && !benchalloc::inTrace) benchalloc::recordSite();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// Over-aligned types come here instead; counted the same.
void* operator new(std::size_t n, std::align_val_t al) {
    benchalloc::count.fetch_add(1, std::memory_order_relaxed);
    if (benchalloc::tracing && !benchalloc::inTrace) benchalloc::recordSite();
    const std::size_t a = std::max(static_cast<std::size_t>(al), sizeof(void*));
    if (void* p = std::aligned_alloc(a, (std::max<std::size_t>(n, 1) + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
