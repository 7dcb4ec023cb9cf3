#include "engine/core/Log.h"

#include <cstdio>
#include <utility>

namespace engine {

namespace {
struct SinkEntry {
    int id;
    Log::Sink sink;
};
struct LogState {
    std::vector<SinkEntry> sinks;
    int nextId = 1;
    bool echo = true;
};
LogState& state() {
    static LogState s;
    return s;
}
} // namespace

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
    LogRecord record{level, std::string(text), std::string(context)};
    auto& s = state();
    if (s.echo) {
        if (context.empty())
            std::fprintf(stderr, "[%s] %.*s\n", toString(level).data(), int(text.size()), text.data());
        else
            std::fprintf(stderr, "[%s] %.*s (%.*s)\n", toString(level).data(), int(text.size()), text.data(),
                         int(context.size()), context.data());
    }
    // Copy so that a sink may add or remove sinks while it runs.
    auto sinks = s.sinks;
    for (auto& entry : sinks)
        entry.sink(record);
}

int Log::addSink(Sink sink) {
    auto& s = state();
    int id = s.nextId++;
    s.sinks.push_back({id, std::move(sink)});
    return id;
}

void Log::removeSink(int id) {
    auto& sinks = state().sinks;
    std::erase_if(sinks, [id](const SinkEntry& e) { return e.id == id; });
}

void Log::setEchoToStderr(bool on) {
    state().echo = on;
}
bool Log::echoToStderr() {
    return state().echo;
}

LogCapture::LogCapture() {
    m_sink = Log::addSink([this](const LogRecord& r) { m_records.push_back(r); });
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
