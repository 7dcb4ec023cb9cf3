#pragma once
// Storage for many library objects of one size: in blocks, so that objects made one after another lie
// one after another (the library's passes over every body then read memory in order), at addresses
// that never move, with freed places reused most recent first.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace engine {

class BlockPool {
public:
    static constexpr size_t kAlign = 16; // what the library's own allocator gives its objects

    explicit BlockPool(size_t size, size_t perBlock = 256)
        : m_stride((size + kAlign - 1) / kAlign * kAlign), m_perBlock(perBlock) {}
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    size_t size() const { return m_stride; }

    void* take() {
        if (!m_free.empty()) {
            void* p = m_free.back();
            m_free.pop_back();
            return p;
        }
        if (m_used == m_blocks.size() * m_perBlock)
            m_blocks.emplace_back(
                static_cast<std::byte*>(::operator new (m_stride* m_perBlock, std::align_val_t{kAlign})));
        size_t i = m_used++;
        return m_blocks[i / m_perBlock].get() + (i % m_perBlock) * m_stride;
    }
    void give(void* p) { m_free.push_back(p); }

private:
    struct FreeBlock {
        void operator()(std::byte* p) const { ::operator delete (p, std::align_val_t{kAlign}); }
    };
    size_t m_stride, m_perBlock;
    std::vector<std::unique_ptr<std::byte, FreeBlock>> m_blocks;
    std::vector<void*> m_free;
    size_t m_used = 0;
};

// Deletes an object made in a pool (or, without one, on the heap).
template <class T>
struct PoolDelete {
    BlockPool* pool = nullptr;
    void operator()(T* p) const {
        if (!p) return;
        if (!pool) {
            delete p;
            return;
        }
        p->~T();
        pool->give(p);
    }
};

template <class T>
using PoolPtr = std::unique_ptr<T, PoolDelete<T>>;

template <class T, class Base = T, class... Args>
PoolPtr<Base> makePooled(BlockPool& pool, Args&&... args) {
    static_assert(alignof(T) <= BlockPool::kAlign);
    if (sizeof(T) > pool.size()) return PoolPtr<Base>(new T(std::forward<Args>(args)...), {nullptr});
    return PoolPtr<Base>(new (pool.take()) T(std::forward<Args>(args)...), {&pool});
}

} // namespace engine
