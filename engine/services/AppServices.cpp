/*
 * Keeps the process-wide platform switches in one static object and decides for each request
 * whether it goes to an installed replacement, to the log or to the platform. A web address must
 * pass checkUrl before it reaches any opener. Most switches only store a value for others to read,
 * while setKeepScreenAwake also acts at once.
 */
#include "engine/services/AppServices.h"

#include "engine/core/Log.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <SDL.h>
#endif

#include <cctype>

namespace engine {

namespace {

#ifdef __EMSCRIPTEN__
// In the page: a new tab, which cannot reach back into the game's page.
bool sdlOpenUrl(const std::string& url) {
    // UTF8ToString copies the text out of the program's memory into a script string. With
    // noopener, window.open returns null even on success, so the true below means only that the
    // page was asked.
    EM_ASM({ window.open(UTF8ToString($0), "_blank", "noopener"); }, url.c_str());
    return true;
}

// The page keeps the screen awake itself while the game runs.
void sdlScreenSaver(bool) {}
#else
bool sdlOpenUrl(const std::string& url) {
    if (SDL_OpenURL(url.c_str()) == 0) return true;
    Log::warning(std::string("Could not open web page: ") + SDL_GetError());
    return false;
}

// Before the video subsystem is up this does nothing, though setKeepScreenAwake has already stored
// the wish and keepScreenAwake reports it.
void sdlScreenSaver(bool keepAwake) {
    // Only meaningful once a window backend has started the video subsystem.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    if (keepAwake)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}
#endif

struct State {
    AppServices::UrlOpener opener;
    AppServices::ScreenSaverControl screenSaver;
    bool headless = true;
    std::string applicationIdentifier;
    bool quit = false;
    bool keepAwake = false;
    bool debugLog = true;
};

State& state() {
    // Built on first use, so a call made during another file's static initialisation still finds
    // it ready.
    static State s;
    return s;
}

// Printable, bounded copy of an address for log lines.
std::string forLog(std::string_view url) {
    // Spaces, control characters and non-ASCII bytes become '?', so a refused address cannot break
    // up the log line: "a", newline, "b" is logged as "a?b".
    std::string out;
    for (char c : url.substr(0, 200))
        out += (c > 0x20 && c < 0x7f) ? c : '?';
    if (url.size() > 200) out += "...";
    return out;
}

bool isUrlChar(char c) {
    // The cast matters: the character functions are undefined for negative values, which a plain
    // char above 0x7f may have.
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    // RFC 3986 unreserved, reserved and the percent sign.
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

// Returns the first reason found. Characters and escapes are checked over the whole address first,
// so the parsing below deals only with permitted ASCII.
std::string AppServices::checkUrl(std::string_view url) {
    if (url.empty()) return "empty address";
    if (url.size() > kMaxUrlLength)
        return "address longer than " + std::to_string(kMaxUrlLength) + " characters";
    for (std::size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        if (!isUrlChar(c))
            return "character " + std::to_string(static_cast<unsigned char>(c)) + " not allowed";
        // The length test comes first and guards the two reads after it. In "a%20" the sign is at
        // 1 and 1 + 2 is below 4, so it passes; in "a%2" 3 is not below 3, so it is refused.
        if (c == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])))
            return "malformed percent escape";
    }
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return "no scheme";
    std::string scheme;
    // Schemes are case-insensitive, so "HTTPS" is accepted like "https".
    for (char c : url.substr(0, colon))
        scheme += char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return "scheme '" + forLog(scheme) + "' is not http or https";
    auto rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return "no host";
    rest.remove_prefix(2);
    // The authority ends at the first slash, question mark or hash, or at the end of the text:
    // "host:8080/a?b" gives "host:8080". An at sign in the path or query is therefore not taken
    // for credentials.
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return "credentials in the address";
    auto host = authority;
    // Colons inside brackets belong to the IPv6 address, so the closing bracket is found before a
    // port is looked for: "[::1]:80" gives host "::1" and port "80".
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos) return "unclosed IPv6 host";
        auto after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return "malformed host";
        auto port = after.empty() ? std::string_view{} : after.substr(1);
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return "malformed port";
        host = host.substr(1, close - 1);
    } else if (auto portAt = host.find(':'); portAt != std::string_view::npos) {
        for (char c : host.substr(portAt + 1))
            if (!std::isdigit(static_cast<unsigned char>(c))) return "malformed port";
        host = host.substr(0, portAt);
    }
    // Tested after the port and brackets are stripped, so ":80" and "[]" are refused too.
    if (host.empty()) return "no host";
    return {};
}

bool AppServices::openUrl(std::string_view url) {
    auto why = checkUrl(url);
    if (!why.empty()) {
        Log::warning("Refused to open web page (" + why + ")", forLog(url));
        return false;
    }
    auto& s = state();
    // A string_view need not end in a null character, which the platform calls need, hence the
    // copy.
    std::string address(url);
    // An installed opener wins even when headless, so its own result is returned and the headless
    // branch is not reached.
    if (s.opener) return s.opener(address);
    if (s.headless) {
        Log::info("Open web page (headless, not opened)", address);
        return true;
    }
    return sdlOpenUrl(address);
}

void AppServices::setUrlOpener(UrlOpener opener) {
    state().opener = std::move(opener);
}
void AppServices::setHeadless(bool headless) {
    state().headless = headless;
}
bool AppServices::headless() {
    return state().headless;
}

void AppServices::setApplicationIdentifier(std::string id) {
    state().applicationIdentifier = std::move(id);
}
// The reference points into the shared state, so a later set or reset changes what the caller
// sees; copy it to keep the value.
const std::string& AppServices::applicationIdentifier() {
    return state().applicationIdentifier;
}

void AppServices::requestQuit() {
    state().quit = true;
}
bool AppServices::quitRequested() {
    return state().quit;
}
void AppServices::clearQuitRequest() {
    state().quit = false;
}

void AppServices::setKeepScreenAwake(bool awake) {
    auto& s = state();
    s.keepAwake = awake;
    if (s.screenSaver)
        s.screenSaver(awake);
    else
        sdlScreenSaver(awake);
}
bool AppServices::keepScreenAwake() {
    return state().keepAwake;
}
// Only stores the control. The current wish is not passed to it until the next setKeepScreenAwake
// call.
void AppServices::setScreenSaverControl(ScreenSaverControl control) {
    state().screenSaver = std::move(control);
}

void AppServices::setDebugLogEnabled(bool enabled) {
    state().debugLog = enabled;
}
bool AppServices::debugLogEnabled() {
    return state().debugLog;
}
void AppServices::debugLog(std::string_view text) {
    if (state().debugLog) Log::info(text);
}

void AppServices::reset() {
    // Also drops the installed opener and screen saver control and turns headless back on. The
    // display itself is not touched.
    state() = State{};
}

} // namespace engine
