#include <cstdio>
#include <string>
#include <vector>

#include "app/HeadlessRunner.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::Options options;
    std::string error;
    if (!app::parseOptions(args, options, error)) {
        std::fprintf(stderr, "fieldops: %s\n", error.c_str());
        return app::BadInput;
    }
    if (options.help) {
        std::fputs(app::usage().c_str(), stdout);
        return app::Done;
    }
    if (!options.headless) {
        std::fputs("fieldops: the window is not available yet; run the game with --headless (see --help)\n",
                   stderr);
        return app::BadInput;
    }
    return app::runHeadless(options);
}
