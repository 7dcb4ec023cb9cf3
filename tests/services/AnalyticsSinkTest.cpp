/*
 * Checks an event sink that writes one JSON object per line to a file. Events sent before
 * initialize() wait in a bounded queue and are written first, in order, once a folder is given;
 * later ones are written as they are sent. The file is capped and rolled over to a single previous
 * file. Failures drop events and warn once per run of failures, without stopping the caller.
 */
#include "engine/services/AnalyticsSink.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using namespace engine;
namespace fs = std::filesystem;

namespace {

struct AnalyticsTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        Log::setEchoToStderr(false);
        // Named after the running test, so tests do not see each other's files. The folder is only
        // cleared here, not created, because the sink has to create it itself.
        dir = fs::path(FIELDOPS_BINARY_DIR) / "test-output" /
              ("analytics-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
    }
    void TearDown() override { Log::setEchoToStderr(true); }

    static std::vector<nlohmann::json> lines(const fs::path& file) {
        std::vector<nlohmann::json> out;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            out.push_back(nlohmann::json::parse(line));
        return out;
    }
    AnalyticsSink sink() {
        AnalyticsSink s;
        // A fixed clock makes the time field predictable, so whole records can be compared.
        s.setClock([] { return 1000.5; });
        return s;
    }
};

} // namespace

TEST_F(AnalyticsTest, EventsBeforeInitialisationAreQueuedThenWrittenInOrder) {
    auto s = sink();
    s.designEvent("Splash:Loading");
    s.progressionEvent(ProgressionStatus::Start, "Mission1", "0");
    EXPECT_EQ(s.queuedCount(), 2u);
    EXPECT_FALSE(fs::exists(dir));

    ASSERT_TRUE(s.initialize({dir}));
    EXPECT_EQ(s.queuedCount(), 0u);
    s.designEvent("Gameplay:Loaded", 2.5);
    s.progressionEvent(ProgressionStatus::Fail, "Mission1", "", "x");

    // The sink is still alive here, so the lines must have reached the file without waiting for
    // its destruction.
    auto got = lines(dir / "analytics.jsonl");
    ASSERT_EQ(got.size(), 4u);
    // The whole object is compared, so an event sent without a value must not have a value field.
    EXPECT_EQ(got[0],
              nlohmann::json::parse(R"({"seq":1,"time":1000.5,"type":"design","event":"Splash:Loading"})"));
    EXPECT_EQ(got[1], nlohmann::json::parse(
                          R"({"seq":2,"time":1000.5,"type":"progression","status":"start",
                              "progression":["Mission1","0"]})"));
    EXPECT_EQ(got[2]["value"], 2.5);
    EXPECT_EQ(got[3]["status"], "fail");
    // An empty part is kept when a later one follows it, to hold its position; in the second event
    // the unused last part is simply absent.
    EXPECT_EQ(got[3]["progression"], nlohmann::json::parse(R"(["Mission1","","x"])"));
}

TEST_F(AnalyticsTest, FileStaysUnderItsCapAndKeepsOnePreviousFile) {
    auto s = sink();
    // Forty events need far more than 400 bytes, so the file rolls over several times and earlier
    // previous files are replaced.
    ASSERT_TRUE(s.initialize({dir, "events.jsonl", 400}));
    for (int i = 0; i < 40; ++i)
        s.designEvent("Event:" + std::to_string(i));
    auto live = dir / "events.jsonl";
    auto previous = dir / "events.jsonl.1";
    EXPECT_LE(fs::file_size(live), 400u);
    EXPECT_LE(fs::file_size(previous), 400u);
    auto recent = lines(live);
    auto older = lines(previous);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.back()["event"], "Event:39");
    // The two files hold an unbroken run of the latest events.
    EXPECT_EQ(older.back()["seq"].get<int>() + 1, recent.front()["seq"].get<int>());
    // Counted before the second sink adds its own file to the same folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    // A line that can never fit is dropped with a warning, not written over the cap.
    auto tiny = sink();
    ASSERT_TRUE(tiny.initialize({dir, "tiny.jsonl", 90}));
    LogCapture log;
    tiny.designEvent("short");
    // The name alone is longer than the 90-byte cap. The drop must not cause a rollover either, so
    // no previous file appears.
    tiny.designEvent(std::string(100, 'x'));
    EXPECT_EQ(log.count(LogLevel::Warning), 1);
    ASSERT_EQ(lines(dir / "tiny.jsonl").size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "tiny.jsonl.1"));
}

TEST_F(AnalyticsTest, FailedWriteWarnsOnceDropsTheEventAndRecovers) {
    auto s = sink();
    ASSERT_TRUE(s.initialize({dir}));
    s.designEvent("first");
    auto file = dir / "analytics.jsonl";
    fs::remove(file);
    fs::create_directory(file); // the file cannot be opened for writing now
    LogCapture log;
    // The path is opened anew for writing, so replacing the file with a folder makes these writes
    // fail, and removing that folder lets the next one succeed.
    s.designEvent("lost1");
    s.designEvent("lost2");
    EXPECT_EQ(log.count(LogLevel::Warning), 1);
    fs::remove(file);
    s.designEvent("after");
    auto got = lines(file);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["event"], "after");
    // first, lost1 and lost2 took 1 to 3, so a gap in the numbers reveals lost events.
    EXPECT_EQ(got[0]["seq"], 4); // dropped events still took their numbers
}

TEST_F(AnalyticsTest, UnusableFolderDropsEverythingWithOneWarning) {
    fs::create_directories(dir);
    std::ofstream(dir / "blocker") << "x";
    auto s = sink();
    s.designEvent("queued");
    LogCapture log;
    // blocker is a file, so no folder can be created beneath it. The queued event is discarded,
    // and later ones are dropped without being queued again.
    EXPECT_FALSE(s.initialize({dir / "blocker" / "sub"}));
    s.designEvent("later");
    EXPECT_EQ(log.count(LogLevel::Warning), 1);
    EXPECT_EQ(s.queuedCount(), 0u);
}

TEST_F(AnalyticsTest, QueueBeforeInitialisationIsBounded) {
    auto s = sink();
    LogCapture log;
    // Ten events more than the queue holds are dropped with a single warning, not one each.
    for (std::size_t i = 0; i < AnalyticsSink::kMaxQueued + 10; ++i)
        s.designEvent("e");
    EXPECT_EQ(s.queuedCount(), AnalyticsSink::kMaxQueued);
    EXPECT_EQ(log.count(LogLevel::Warning), 1);
}
