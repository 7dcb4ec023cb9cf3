/*
 * Checks which log lines reach their listeners: LogCapture stores the records written after it is
 * made, and a sink is a callback known by the number that addSink returns. The level and the list
 * of sinks belong to Log itself, so a test has to undo its changes.
 */
#include "engine/core/Log.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(Log, CaptureSeesLevelsAndContext) {
    LogCapture capture;
    Log::warning("TimeScaleShouldNotBeZero", "Level");
    Log::error("broken");
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[0].level, LogLevel::Warning);
    EXPECT_EQ(capture.records()[0].context, "Level");
    EXPECT_TRUE(capture.contains(LogLevel::Error, "broken"));
    EXPECT_FALSE(capture.contains(LogLevel::Info, "broken"));
}

TEST(Log, LinesBelowTheOutputLevelReachNobody) {
    LogCapture capture;
    Log::setLevel(LogLevel::Warning);
    Log::info("dropped");
    Log::warning("kept");
    EXPECT_FALSE(Log::enabled(LogLevel::Info));
    // Besides letting the next line through, this puts the shared level back to Info for later
    // tests.
    Log::setLevel(LogLevel::Info);
    Log::info("kept too");
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[0].text, "kept");
    EXPECT_EQ(capture.records()[1].text, "kept too");
}

TEST(Log, SinksAddedOrRemovedWhileALineIsWritten) {
    std::vector<std::string> seen;
    int added = 0, second = 0;
    // The first sink removes the second and adds a third on the first line; the second must not
    // see that line, the third sees only later lines.
    int first = Log::addSink([&](const LogRecord& r) {
        seen.push_back("first " + std::string(r.text));
        if (!added) {
            Log::removeSink(second);
            added = Log::addSink([&](const LogRecord& l) { seen.push_back("third " + std::string(l.text)); });
            // A line written from inside a sink. added is already set, so the first sink does not
            // recurse again, and the new third sink receives this line at once.
            Log::info("nested");
        }
    });
    second = Log::addSink([&](const LogRecord& r) { seen.push_back("second " + std::string(r.text)); });
    Log::info("one");
    Log::info("two");
    Log::removeSink(first);
    Log::removeSink(added);
    Log::info("three");
    EXPECT_EQ(seen, (std::vector<std::string>{"first one", "first nested", "third nested", "first two",
                                              "third two"}));
}
