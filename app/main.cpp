/*
 * Sets the application's identity, registers the types, parses the command line in two passes and
 * starts the windowed or the headless run, whose result is the exit code.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/HeadlessRunner.h"
#include "app/TypeList.h"
#include "app/WindowedGame.h"
#include "engine/prefs/PreferenceStore.h"

int main(int argc, char** argv) {
    engine::setApplicationIdentity(app::kOrganisation, app::kGameName);
    app::registerAllTypes();
    std::vector<std::string> args(argv + 1, argv + argc);
    app::Options options;
    std::string error;
    // Without --headless the window takes its own options first; the rest are the runner's.
    app::WindowOptions window;
    // Looked up before any parsing because it decides who reads the arguments: in a headless run
    // the window's options are not taken out, and parseOptions gets the full list.
    bool headless = std::find(args.begin(), args.end(), "--headless") != args.end();
    if (!headless) {
        std::vector<std::string> rest;
        if (!app::parseWindowArgs(args, window, error, rest)) {
            std::fprintf(stderr, "fieldops: %s\n", error.c_str());
            return app::BadInput;
        }
        args = std::move(rest);
    }
    if (!app::parseOptions(args, options, error)) {
        std::fprintf(stderr, "fieldops: %s\n", error.c_str());
        return app::BadInput;
    }
    // Help is answered only after both parsers accept the line, so a malformed option is reported
    // first.
    if (options.help) {
        std::fputs(app::usage().c_str(), stdout);
        std::fputs(app::windowUsage().c_str(), stdout);
        return app::Done;
    }
    if (!options.headless) return app::runWindowedGame(options, window);
    return app::runHeadless(options);
}
