#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/Window.h"
#include "engine/scene/World.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    engine::WindowOptions window;
    std::vector<std::string> rest;
    std::string error;
    if (!engine::parseWindowArgs(args, window, error, rest)) {
        std::fprintf(stderr, "fieldops: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& a : rest)
        if (a == "--headless") {
            std::puts("fieldops");
            return 0;
        }
    if (!rest.empty()) {
        std::fprintf(stderr, "fieldops: unknown option %s\n", rest.front().c_str());
        return 2;
    }
    engine::World world;
    return engine::runWindowed(world, window);
}
