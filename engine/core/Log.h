#pragma once
// Log with levels, an optional context (the name or path of the object concerned) and sinks.
// Every line also goes to stderr unless that is switched off (the headless runner and tests do).
// Writing a line allocates nothing (lines below the output level cost one comparison), so game code
// may log from the frame's hot paths; only a sink that keeps lines (LogCapture) copies them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

// A line as sinks see it: the texts are valid only during the sink's call.
struct LogRecord {
    LogLevel level = LogLevel::Info;
    std::string_view text;
    std::string_view context;
};

// A line kept by a LogCapture.
struct LogLine {
    LogLevel level = LogLevel::Info;
    std::string text;
    std::string context;
};

std::string_view toString(LogLevel level);

class Log {
public:
    using Sink = std::function<void(const LogRecord&)>;

    static void write(LogLevel level, std::string_view text, std::string_view context = {});
    static void info(std::string_view text, std::string_view context = {}) {
        write(LogLevel::Info, text, context);
    }
    static void warning(std::string_view text, std::string_view context = {}) {
        write(LogLevel::Warning, text, context);
    }
    static void error(std::string_view text, std::string_view context = {}) {
        write(LogLevel::Error, text, context);
    }

    // Lines below the output level (Info by default) are dropped before anything sees them.
    static void setLevel(LogLevel level);
    static LogLevel level();
    static bool enabled(LogLevel level);

    // Returns an id for removeSink. Sinks may be added or removed from inside a sink.
    static int addSink(Sink sink);
    static void removeSink(int id);
    static void setEchoToStderr(bool on);
    static bool echoToStderr();
};

// Collects every line written while it lives; for tests and the runner's dump.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& records() const { return m_records; }
    bool contains(std::string_view text) const;
    bool contains(LogLevel level, std::string_view text) const;
    int count(LogLevel level) const;
    void clear() { m_records.clear(); }

private:
    int m_sink = 0;
    std::vector<LogLine> m_records;
};

} // namespace engine
