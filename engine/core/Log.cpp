/*
 * Drops a line below the output level, echoes the rest to stderr and hands them to registered
 * sinks, all through one state object that is built on first use. A count of writes under way lets
 * a sink write, add or remove sinks while it runs: the list may grow, but it is not shrunk until
 * the outermost write has finished. LogCapture uses the same path, registering a sink that copies
 * lines into its own list and taking it out again in its destructor.
 */
#include "engine/core/Log.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace engine {

namespace {
// Ids come from a counter that only goes up, so a stale id does not match a later sink.
struct SinkEntry {
    int id;
    // Apart from the list, so that a sink added while another runs cannot move the one running.
    std::unique_ptr<Log::Sink> sink;
    bool removed = false;
};
struct LogState {
    std::vector<SinkEntry> sinks;
    int nextId = 1;
    bool echo = true;
    LogLevel level = LogLevel::Info;
    int dispatching = 0; // writes under way (a sink may write)
    bool removedWhileDispatching = false;
};
// A function-local static exists from the first call on, so code that logs during static
// initialisation finds it ready.
LogState& state() {
    static LogState s;
    return s;
}
} // namespace

// Each result must be a string literal, because write passes data() to %s and relies on the
// terminating zero.
std::string_view toString(LogLevel level) {
    switch (level) {
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "info";
}

void Log::write(LogLevel level, std::string_view text, std::string_view context) {
    auto& s = state();
    // The enum's order is the filter: with the level at Warning, Info is dropped while Warning and
    // Error pass.
    if (level < s.level) return;
    if (s.echo) {
        if (context.empty())
            std::fprintf(stderr, "[%s] %.*s\n", toString(level).data(), int(text.size()), text.data());
        else
            std::fprintf(stderr, "[%s] %.*s (%.*s)\n", toString(level).data(), int(text.size()), text.data(),
                         int(context.size()), context.data());
    }
    if (s.sinks.empty()) return;
    const LogRecord record{level, text, context};
    // Sinks added meanwhile see the next line; sinks removed meanwhile see no more lines and are
    // let go once no write is under way.
    ++s.dispatching;
    // Fixed before the loop, and entries are reached by index, because a sink that adds another
    // may reallocate the vector.
    const size_t n = s.sinks.size();
    for (size_t i = 0; i < n; ++i)
        if (!s.sinks[i].removed) {
            Sink* sink = s.sinks[i].sink.get();
            (*sink)(record);
        }
    // In a nested write the count goes from 2 to 1 and nothing is erased, since the outer loop
    // still relies on its indices.
    if (--s.dispatching == 0 && s.removedWhileDispatching) {
        s.removedWhileDispatching = false;
        std::erase_if(s.sinks, [](const SinkEntry& e) { return e.removed; });
    }
}

void Log::setLevel(LogLevel level) {
    state().level = level;
}
LogLevel Log::level() {
    return state().level;
}
bool Log::enabled(LogLevel level) {
    return level >= state().level;
}

int Log::addSink(Sink sink) {
    auto& s = state();
    int id = s.nextId++;
    s.sinks.push_back({id, std::make_unique<Sink>(std::move(sink))});
    return id;
}

void Log::removeSink(int id) {
    auto& s = state();
    // The sink being removed may be the one running, so its function object must outlive the call.
    if (s.dispatching > 0) {
        for (auto& e : s.sinks)
            if (e.id == id) e.removed = true;
        s.removedWhileDispatching = true;
        return;
    }
    std::erase_if(s.sinks, [id](const SinkEntry& e) { return e.id == id; });
}

void Log::setEchoToStderr(bool on) {
    state().echo = on;
}
bool Log::echoToStderr() {
    return state().echo;
}

LogCapture::LogCapture() {
    // The sink holds this, so the capture has to stay at one address until its destructor
    // unregisters it.
    m_sink = Log::addSink([this](const LogRecord& r) {
        m_records.push_back({r.level, std::string(r.text), std::string(r.context)});
    });
}

LogCapture::~LogCapture() {
    Log::removeSink(m_sink);
}

bool LogCapture::contains(std::string_view text) const {
    for (auto& r : m_records)
        if (r.text.find(text) != std::string::npos) return true;
    return false;
}

bool LogCapture::contains(LogLevel level, std::string_view text) const {
    for (auto& r : m_records)
        if (r.level == level && r.text.find(text) != std::string::npos) return true;
    return false;
}

int LogCapture::count(LogLevel level) const {
    int n = 0;
    for (auto& r : m_records)
        n += r.level == level;
    return n;
}

} // namespace engine
