#pragma once
// A list of subscribers called in subscription order. Subscribing or unsubscribing from inside a
// call is safe: new subscribers are called from the next raise on, removed ones not again.
#include <deque>
#include <functional>
#include <utility>

namespace game {

template <class... Args>
class InputEvent {
public:
    using Handler = std::function<void(Args...)>;

    int subscribe(Handler handler) {
        if (!handler) return 0;
        m_handlers.push_back({m_next, std::move(handler)});
        return m_next++;
    }
    void unsubscribe(int id) {
        for (auto& h : m_handlers)
            if (h.id == id) h.id = 0; // compacted after the outermost raise
        if (m_depth == 0) compact();
    }
    void clear() {
        for (auto& h : m_handlers)
            h.id = 0;
        if (m_depth == 0) compact();
    }
    size_t size() const {
        size_t n = 0;
        for (auto& h : m_handlers)
            n += h.id != 0;
        return n;
    }

    void raise(Args... args) {
        if (m_handlers.empty()) return;
        ++m_depth;
        size_t count = m_handlers.size(); // later subscribers wait for the next raise
        for (size_t i = 0; i < count && i < m_handlers.size(); ++i) {
            if (m_handlers[i].id == 0) continue;
            // A deque keeps elements in place while subscribers are added during the call.
            m_handlers[i].handler(args...);
        }
        if (--m_depth == 0) compact();
    }

private:
    struct Entry {
        int id;
        Handler handler;
    };
    void compact() {
        std::erase_if(m_handlers, [](const Entry& e) { return e.id == 0; });
    }
    std::deque<Entry> m_handlers;
    int m_next = 1;
    int m_depth = 0;
};

} // namespace game
