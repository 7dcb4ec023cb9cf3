#include "engine/services/AppServices.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
struct AppServicesTest : ::testing::Test {
    void SetUp() override {
        AppServices::reset();
        Log::setEchoToStderr(false);
    }
    void TearDown() override {
        AppServices::reset();
        Log::setEchoToStderr(true);
    }
};
} // namespace

TEST_F(AppServicesTest, OnlyPlainHttpAndHttpsAddressesReachTheOpener) {
    std::vector<std::string> opened;
    AppServices::setUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const std::vector<std::string> allowed = {
        "http://example.com",
        "HTTPS://Example.com/path?q=1&r=2#frag",
        "https://example.com:8080/a%20b",
        "http://[::1]:8080/",
    };
    struct Refused {
        std::string url;
        const char* reason;
    };
    const std::vector<Refused> refused = {
        {"", "empty"},
        {"example.com", "no scheme"},
        {"file:///etc/passwd", "scheme 'file'"},
        {"javascript:alert(1)", "scheme 'javascript'"},
        {"ftp://example.com/", "scheme 'ftp'"},
        {"mailto:someone@example.com", "scheme 'mailto'"},
        {"market://details?id=x", "scheme 'market'"},
        {"https:example.com", "no host"},
        {"http://", "no host"},
        {"http:///path", "no host"},
        {"http://:80/", "no host"},
        {"http://user:secret@example.com/", "credentials"},
        {"http://example.com:80x/", "malformed port"},
        {"http://[::1/", "unclosed"},
        {"https://example.com/a b", "character 32"},
        {"https://example.com/\n", "character 10"},
        {"https://example.com/\"; rm -rf ~", "character 34"},
        {"https://example.com/`id`", "character 96"},
        {"https://ex\xC3\xA4mple.com/", "character 195"},
        {std::string("https://example.com/\0x", 22), "character 0"},
        {"https://example.com/%zz", "percent"},
        {"https://example.com/%4", "percent"},
        {"https://example.com/" + std::string(AppServices::kMaxUrlLength, 'a'), "longer than"},
    };
    for (auto& url : allowed) {
        EXPECT_EQ(AppServices::checkUrl(url), "") << url;
        EXPECT_TRUE(AppServices::openUrl(url)) << url;
    }
    EXPECT_EQ(opened, allowed);
    opened.clear();
    for (auto& c : refused) {
        LogCapture log;
        EXPECT_FALSE(AppServices::openUrl(c.url)) << c.url;
        EXPECT_TRUE(log.contains(LogLevel::Warning, "Refused to open web page")) << c.url;
        EXPECT_TRUE(log.contains(c.reason)) << c.url << " -> " << AppServices::checkUrl(c.url);
        // The log line never carries raw control characters from the address.
        for (auto& r : log.records())
            for (char ch : r.context)
                EXPECT_TRUE(ch > 0x20 && ch < 0x7f) << c.url;
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(AppServicesTest, HeadlessLogsTheRequestInsteadOfOpening) {
    ASSERT_TRUE(AppServices::headless());
    LogCapture log;
    EXPECT_TRUE(AppServices::openUrl("https://example.com/privacy"));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].level, LogLevel::Info);
    EXPECT_EQ(log.records()[0].context, "https://example.com/privacy");
    EXPECT_FALSE(AppServices::openUrl("file:///x"));
    EXPECT_EQ(log.count(LogLevel::Warning), 1);
}

TEST_F(AppServicesTest, SwitchesHoldTheirStateAndApplyIt) {
    std::vector<bool> applied;
    AppServices::setScreenSaverControl([&](bool awake) { applied.push_back(awake); });
    AppServices::setKeepScreenAwake(true);
    AppServices::setKeepScreenAwake(false);
    EXPECT_EQ(applied, (std::vector<bool>{true, false}));

    AppServices::setApplicationIdentifier("org.example.game");
    EXPECT_EQ(AppServices::applicationIdentifier(), "org.example.game");

    EXPECT_FALSE(AppServices::quitRequested());
    AppServices::requestQuit();
    EXPECT_TRUE(AppServices::quitRequested());

    LogCapture log;
    AppServices::debugLog("shown");
    AppServices::setDebugLogEnabled(false);
    AppServices::debugLog("hidden");
    EXPECT_TRUE(log.contains("shown"));
    EXPECT_FALSE(log.contains("hidden"));
}
