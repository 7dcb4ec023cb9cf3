/*
 * Turns game events into single JSON lines and appends them to a size-capped local file. The event
 * methods build an object and hand its text to submit, which queues it before initialize and
 * passes it to append afterwards. append opens, writes and closes the file for each line, so no
 * descriptor stays open between events. Nothing here locks, so calls must not overlap.
 */
#include "engine/services/AnalyticsSink.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

std::string_view toString(ProgressionStatus status) {
    switch (status) {
    case ProgressionStatus::Start:
        return "start";
    case ProgressionStatus::Complete:
        return "complete";
    case ProgressionStatus::Fail:
        return "fail";
    }
    return "start";
}

namespace {
// Cuts by bytes, so a multi-byte UTF-8 character can be split at the limit. The replace handler
// given to dump copes with the broken tail, where the default handler would throw.
std::string bounded(std::string_view text) {
    return std::string(text.substr(0, AnalyticsSink::kMaxTextLength));
}
} // namespace

AnalyticsSink::AnalyticsSink() {
    // Wall-clock time can step backwards when the system clock is changed; the sequence number is
    // what keeps the order of events.
    m_clock = [] {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    };
}

AnalyticsSink& AnalyticsSink::shared() {
    static AnalyticsSink sink;
    return sink;
}

std::filesystem::path AnalyticsSink::filePath() const {
    return m_options.folder / m_options.fileName;
}

// May be called again, for instance with another folder after a failure, since it clears m_broken
// and m_warned first. The sequence number is left alone and runs on.
bool AnalyticsSink::initialize(const AnalyticsOptions& options) {
    m_options = options;
    m_initialized = true;
    m_broken = false;
    m_warned = false;
    std::error_code ec;
    std::filesystem::create_directories(options.folder, ec);
    // The second test catches a path that exists but is not a folder.
    if (ec || !std::filesystem::is_directory(options.folder, ec)) {
        m_broken = true;
        Log::warning("Analytics: cannot use folder " + options.folder.generic_string() +
                     "; events are dropped" + (ec ? " (" + ec.message() + ")" : std::string()));
        m_queue.clear();
        return false;
    }
    // Drains oldest first, so the file keeps the order of the events. A line that append fails to
    // write is popped as well and not retried.
    while (!m_queue.empty()) {
        append(m_queue.front());
        m_queue.pop_front();
    }
    return true;
}

void AnalyticsSink::shutdown() {
    m_initialized = false;
    m_broken = false;
    m_warned = false;
}

void AnalyticsSink::designEvent(std::string_view eventId) {
    // The number is taken before submit decides the line's fate, so a dropped event leaves a gap
    // in the file's sequence.
    nlohmann::json j{
        {"seq", ++m_sequence}, {"time", m_clock()}, {"type", "design"}, {"event", bounded(eventId)}};
    // An indent of -1 keeps the object on one line, and newlines inside strings are escaped, so
    // one event stays one line.
    submit(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AnalyticsSink::designEvent(std::string_view eventId, double value) {
    nlohmann::json j{
        {"seq", ++m_sequence}, {"time", m_clock()}, {"type", "design"}, {"event", bounded(eventId)}};
    // JSON has no NaN or infinity; such a value is left out rather than written as null.
    if (std::isfinite(value)) j["value"] = value;
    submit(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AnalyticsSink::progressionEvent(ProgressionStatus status, std::string_view p1, std::string_view p2,
                                     std::string_view p3) {
    nlohmann::json fields = nlohmann::json::array({bounded(p1)});
    // An empty middle part is kept when a third follows, so positions hold: "a", "" and "c" give
    // ["a","","c"], while "a" alone gives ["a"].
    if (!p2.empty() || !p3.empty()) fields.push_back(bounded(p2));
    if (!p3.empty()) fields.push_back(bounded(p3));
    nlohmann::json j{{"seq", ++m_sequence},
                     {"time", m_clock()},
                     {"type", "progression"},
                     {"status", toString(status)},
                     {"progression", fields}};
    submit(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AnalyticsSink::submit(std::string line) {
    line += '\n';
    if (!m_initialized) {
        // A full queue refuses the newest event and keeps the earliest ones. The warning is given
        // once in the life of the sink, as m_queueWarned is never reset.
        if (m_queue.size() >= kMaxQueued) {
            if (!m_queueWarned) Log::warning("Analytics: too many events before initialisation; dropping");
            m_queueWarned = true;
            return;
        }
        m_queue.push_back(std::move(line));
        return;
    }
    if (m_broken) return;
    append(line);
}

void AnalyticsSink::warnOnce(const std::string& text) {
    if (!m_warned) Log::warning("Analytics: " + text + "; events are dropped until writing works again");
    m_warned = true;
}

void AnalyticsSink::append(const std::string& line) {
    const auto path = filePath();
    // Checked before rotation: a line that can never fit would otherwise push the live file aside
    // for nothing.
    if (line.size() > m_options.maxFileBytes) {
        warnOnce("an event is larger than the file cap");
        return;
    }
    struct stat st {};
    std::uintmax_t size = 0;
    // When stat fails, as for a file not yet created, the size counts as 0 and open creates the
    // file or reports the problem.
    if (::stat(path.c_str(), &st) == 0) size = std::uintmax_t(st.st_size);
    // With a cap of 1000, a file of 950 bytes takes a 50-byte line but is rotated for one of 51.
    if (size + line.size() > m_options.maxFileBytes) {
        auto old = path;
        old += ".1";
        std::error_code ec;
        std::filesystem::rename(path, old, ec);
        if (ec) {
            warnOnce("cannot rotate " + path.generic_string() + " (" + ec.message() + ")");
            // Returns without writing, because appending to the unrotated file would break the
            // cap.
            return;
        }
        size = 0;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        warnOnce("cannot open " + path.generic_string() + " (" + std::strerror(errno) + ")");
        return;
    }
    const char* data = line.data();
    std::size_t left = line.size();
    bool ok = true;
    // write may accept only part of the line, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= std::size_t(n);
    }
    if (!ok) {
        // Saved first because ftruncate and close may overwrite errno before the warning is built.
        int err = errno;
        // Take back a torn line so the file stays one event per line.
        bool restored = ::ftruncate(fd, off_t(size)) == 0;
        (void)restored; // nothing more can be done; the warning below covers it
        ::close(fd);
        warnOnce("cannot write " + path.generic_string() + " (" + std::strerror(err) + ")");
        return;
    }
    // close can be the first call to report a failed write, so the line counts as written only
    // after it succeeds.
    if (::close(fd) != 0) {
        warnOnce("cannot write " + path.generic_string() + " (" + std::strerror(errno) + ")");
        return;
    }
    // A full success re-arms the warning, so the next outage is logged again.
    m_warned = false;
}

} // namespace engine
