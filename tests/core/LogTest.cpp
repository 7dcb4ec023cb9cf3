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
