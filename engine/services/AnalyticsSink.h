#pragma once
// Design and progression events appended as JSON lines to a file on this machine. Nothing is sent
// anywhere and no device or user identifier is written: each line holds a sequence number, the
// time, and the event as the game named it.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class ProgressionStatus { Start, Complete, Fail };
std::string_view toString(ProgressionStatus status);

struct AnalyticsOptions {
    std::filesystem::path folder; // created when missing
    std::string fileName = "analytics.jsonl";
    // The live file stays below this; when a line would pass it the file becomes "<name>.1"
    // (replacing the older one), so at most twice this is kept on disk.
    std::uintmax_t maxFileBytes = 1024 * 1024;
};

class AnalyticsSink {
public:
    AnalyticsSink();

    // The one sink the game's facades share.
    static AnalyticsSink& shared();

    // Writes the events queued so far. False (with a warning) when the folder cannot be made;
    // the queued events are then dropped, and so are later ones.
    bool initialize(const AnalyticsOptions& options);
    bool initialized() const { return m_initialized; }
    // Back to the uninitialised state; later events are queued again.
    void shutdown();

    void designEvent(std::string_view eventId);
    void designEvent(std::string_view eventId, double value);
    void progressionEvent(ProgressionStatus status, std::string_view progression01,
                          std::string_view progression02 = {}, std::string_view progression03 = {});

    std::size_t queuedCount() const { return m_queue.size(); }
    std::filesystem::path filePath() const;

    // Seconds since the epoch by default; tests fix it.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

    static constexpr std::size_t kMaxQueued = 512;
    static constexpr std::size_t kMaxTextLength = 256;

private:
    void submit(std::string line);
    void append(const std::string& line);
    void warnOnce(const std::string& text);

    AnalyticsOptions m_options;
    bool m_initialized = false;
    bool m_broken = false; // the folder could not be made: drop everything
    bool m_warned = false;
    bool m_queueWarned = false;
    std::uint64_t m_sequence = 0;
    std::deque<std::string> m_queue;
    std::function<double()> m_clock;
};

} // namespace engine
