#pragma once
// Platform switches the game reaches from anywhere: opening web pages, the application
// identifier, quitting, keeping the screen awake and the debug log. Process-wide, single thread.
#include <functional>
#include <string>
#include <string_view>

namespace engine {

class AppServices {
public:
    // Hands the address to the opener when it is a plain http or https URL; anything else is
    // refused with a warning. Headless, the request is logged instead. True when it was opened
    // (or, headless, logged as if opened).
    static bool openUrl(std::string_view url);
    // Empty when the address may be opened, else the reason it may not.
    static std::string checkUrl(std::string_view url);

    // Replaces the platform's opener (tests, other backends); null restores it.
    using UrlOpener = std::function<bool(const std::string& url)>;
    static void setUrlOpener(UrlOpener opener);

    // On by default; the window backend switches it off.
    static void setHeadless(bool headless);
    static bool headless();

    static void setApplicationIdentifier(std::string id);
    static const std::string& applicationIdentifier();

    // The frame loop reads the request and ends the run.
    static void requestQuit();
    static bool quitRequested();
    static void clearQuitRequest();

    static void setKeepScreenAwake(bool awake);
    static bool keepScreenAwake();
    // Applies the switch to the display; null restores the platform's.
    using ScreenSaverControl = std::function<void(bool keepAwake)>;
    static void setScreenSaverControl(ScreenSaverControl control);

    // The game's debug prints go through debugLog and are dropped while the switch is off.
    static void setDebugLogEnabled(bool enabled);
    static bool debugLogEnabled();
    static void debugLog(std::string_view text);

    // Back to the start-up state (tests).
    static void reset();

    static constexpr std::size_t kMaxUrlLength = 2048;
};

} // namespace engine
