#include "PrefsTestSupport.h"

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/prefs/PreferenceStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace engine;
using namespace prefs_test;

namespace {

constexpr int kKeys = 24;
constexpr std::uint32_t kOpsPerRound = 20000;
constexpr std::uint32_t kFailed = 0xffffffffu;

using Model = std::map<std::string, PrefValue>;

// Operation `i` of round `r`, the same in the writer and in the checker: writes of every kind,
// kind changes, deletes and a clear now and then.
struct Op {
    enum Type { Set, Delete, Clear } type = Set;
    std::string key;
    PrefValue value;
};

Op op(int round, std::uint32_t i) {
    Op o;
    if (i % 173 == 172) {
        o.type = Op::Clear;
        return o;
    }
    const int k = int((i * 7 + std::uint32_t(round)) % kKeys);
    o.key = "key" + std::to_string(k);
    if (i % 11 == 10) {
        o.type = Op::Delete;
        return o;
    }
    const std::int32_t n = std::int32_t(round) * 100000 + std::int32_t(i);
    switch ((k + int(i / kKeys)) % 3) {
    case 0:
        o.value = n;
        break;
    case 1:
        o.value = float(n) * 0.25f;
        break;
    default:
        o.value = "v" + std::to_string(n) + std::string(i % 300, 'x');
        break;
    }
    return o;
}

void applyOp(Model& m, const Op& o) {
    if (o.type == Op::Clear)
        m.clear();
    else if (o.type == Op::Delete)
        m.erase(o.key);
    else
        m[o.key] = o.value;
}

bool perform(PreferenceStore& s, const Op& o) {
    if (o.type == Op::Clear) return s.deleteAll();
    if (o.type == Op::Delete) return s.deleteKey(o.key);
    if (auto* i = std::get_if<std::int32_t>(&o.value)) return s.setInt(o.key, *i);
    if (auto* f = std::get_if<float>(&o.value)) return s.setFloat(o.key, *f);
    return s.setString(o.key, std::get<std::string>(o.value));
}

// The child: opens the store, performs the round's operations and acknowledges each one that
// returned, through the pipe. It never returns into the test framework.
[[noreturn]] void writer(const fs::path& db, int round, int ackFd) {
    std::signal(SIGPIPE, SIG_IGN);
    Log::setEchoToStderr(false);
    auto store = PreferenceStore::openFile(db);
    for (std::uint32_t i = 0; i < kOpsPerRound; ++i) {
        std::uint32_t ack = perform(*store, op(round, i)) ? i : kFailed;
        if (write(ackFd, &ack, sizeof ack) != sizeof ack || ack == kFailed) _exit(3);
    }
    _exit(0);
}

Model load(const PreferenceStore& s) {
    Model m;
    for (auto& e : s.entries())
        m[e.key] = e.value;
    return m;
}

std::string describe(const Model& m) {
    std::string out;
    for (auto& [k, v] : m) {
        out += k + "=";
        if (auto* i = std::get_if<std::int32_t>(&v))
            out += std::to_string(*i);
        else if (auto* f = std::get_if<float>(&v))
            out += std::to_string(*f) + "f";
        else
            out += "\"" + std::get<std::string>(v).substr(0, 12) + "\"";
        out += " ";
    }
    return out;
}

} // namespace

// A writer is killed with SIGKILL at seeded random moments; each time the store must open with
// every acknowledged write intact. The one write that was under way may or may not be there.
TEST(PreferenceCrash, AcknowledgedWritesSurviveSigkill) {
    ScratchDir dir;
    Random random(20240611u);
    Model committed;
    int killedMidway = 0;
    std::uint32_t totalAcks = 0;
    constexpr int kRounds = 40;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            writer(dir.db(), round, fds[1]);
        }
        close(fds[1]);

        // Every fourth round dies almost at once, during opening or its first writes.
        const int maxDelayUs = round % 4 == 0 ? 3000 : 60000;
        std::this_thread::sleep_for(std::chrono::microseconds(random.below(std::uint32_t(maxDelayUs))));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        std::vector<std::uint32_t> acks;
        std::uint32_t ack = 0;
        while (read(fds[0], &ack, sizeof ack) == sizeof ack)
            acks.push_back(ack);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "the writer failed on its own";
        for (std::uint32_t i = 0; i < acks.size(); ++i)
            ASSERT_EQ(acks[i], i) << "a write reported failure";
        const std::uint32_t acked = std::uint32_t(acks.size());
        totalAcks += acked;

        Model expected = committed;
        for (std::uint32_t i = 0; i < acked; ++i)
            applyOp(expected, op(round, i));
        Model withNext = expected;
        if (acked < kOpsPerRound) applyOp(withNext, op(round, acked));

        LogCapture log;
        auto store = PreferenceStore::openFile(dir.db());
        EXPECT_EQ(log.count(LogLevel::Error), 0) << (log.records().empty() ? "" : log.records()[0].text);
        Model found = load(*store);
        if (found == withNext && found != expected) ++killedMidway;
        ASSERT_TRUE(found == expected || found == withNext)
            << "after " << acked << " acknowledged writes\nfound:    " << describe(found)
            << "\nexpected: " << describe(expected);
        committed = found;
    }
    EXPECT_GT(totalAcks, std::uint32_t(kRounds)); // the writers did get work done
    RecordProperty("acknowledged_writes", int(totalAcks));
    RecordProperty("killed_after_commit_before_ack", killedMidway);
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
}
