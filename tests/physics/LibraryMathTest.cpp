// The physics library is the machine's shared library and the navigation library is compiled into
// the engine's navigation library; their calls of the C library's float functions (and of qsort)
// must reach the engine's own (engine/core/Elementary.h), or a replay on another platform drifts.
// The dynamic linker reports every binding it makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <unistd.h>

namespace {

// "binding file <user> [0] to <definer> [0]: normal symbol `<name>' [GLIBC_2.2.5]"
std::multimap<std::string, std::pair<std::string, std::string>> bindingsOfThisProgram() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    const std::string out = ::testing::TempDir() + "library-math-bindings." + std::to_string(getpid());
    // Bind everything at start, so calls not made in this run are reported too.
    const std::string cmd = "LD_BIND_NOW=1 LD_DEBUG=bindings LD_DEBUG_OUTPUT='" + out + "' '" + exe +
                            "' --gtest_list_tests >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    std::multimap<std::string, std::pair<std::string, std::string>> found;
    const std::regex line(R"(binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `([A-Za-z0-9_]+)')");
    // The output file carries the process id of the child as its suffix.
    FILE* list = popen(("ls '" + out + "'.* 2>/dev/null").c_str(), "r");
    char path[4096];
    while (list && std::fgets(path, sizeof path, list)) {
        std::string p(path);
        p.erase(p.find_last_not_of('\n') + 1);
        std::ifstream f(p);
        std::string l;
        std::smatch m;
        while (std::getline(f, l))
            if (std::regex_search(l, m, line)) found.emplace(m[3], std::pair{m[1].str(), m[2].str()});
        std::remove(p.c_str());
    }
    if (list) pclose(list);
    return found;
}

} // namespace

TEST(LibraryMath, ThePhysicsAndNavigationLibrariesCallTheEnginesFunctions) {
    const std::set<std::string> names = {"sinf",   "cosf", "sincosf", "tanf", "asinf", "acosf", "atanf",
                                         "atan2f", "expf", "exp2f",   "logf", "log2f", "powf",  "qsort"};
    const std::regex library(R"(lib(Bullet\w*|LinearMath|engine_nav)\.so)");
    auto bindings = bindingsOfThisProgram();
    ASSERT_FALSE(bindings.empty()) << "the dynamic linker reported no bindings";
    std::set<std::string> seen; // "library name" pairs bound to the engine
    for (auto& [name, users] : bindings) {
        auto& [user, definer] = users;
        if (!names.count(name) || !std::regex_search(user, library)) continue;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's runtime intercepts some of these and forwards to the engine's (the core
        // tests check the values through that chain).
        if (definer.find("libasan") != std::string::npos) definer = "libengine_core (through the sanitizer)";
#endif
        EXPECT_NE(definer.find("libengine_core"), std::string::npos)
            << user << " calls " << name << " from " << definer;
        std::smatch m;
        std::regex_search(user, m, library);
        seen.insert(m[1].str() + " " + name);
    }
    // The calls the libraries are known to make (their import lists).
    for (const char* expected :
         {"BulletDynamics sinf", "BulletDynamics powf", "BulletCollision atan2f", "LinearMath sincosf",
          "engine_nav cosf", "engine_nav sinf", "engine_nav qsort"})
        EXPECT_TRUE(seen.count(expected)) << "no binding seen for " << expected;
}
