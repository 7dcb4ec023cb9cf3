// Data: reading a template from its file (per object, at several sizes) and spawning copies of it,
// and the headless runner's cold start to its first frame.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "AllocCounter.h"
#include "engine/core/Log.h"
#include "engine/data/Json.h"
#include "engine/data/JsonDocument.h"
#include "engine/data/Resources.h"
#include "engine/scene/SceneObject.h"

extern char** environ;

using namespace engine;
namespace fs = std::filesystem;

namespace {

constexpr int kObjects = 1000; // the spawned template

struct Prop : Component {
    float health = 100;
    Vector3 offset;
    std::string label;
    Ref<SceneObject> buddy;
    std::vector<int> waves;
    static void describe(Describe<Prop>& d) {
        d.field("health", &Prop::health)
            .field("offset", &Prop::offset)
            .field("label", &Prop::label)
            .field("buddy", &Prop::buddy)
            .field("waves", &Prop::waves);
    }
};
FIELDOPS_COMPONENT(Prop);

struct Marker : Component {
    int group = 0;
    bool armed = true;
    static void describe(Describe<Marker>& d) {
        d.field("group", &Marker::group).field("armed", &Marker::armed);
    }
};
FIELDOPS_COMPONENT(Marker);

// A root with 999 objects below it, in groups of ten, each with two components and a reference to a
// neighbour: the shape of a level's content.
fs::path writeData(int objects) {
    fs::path dir = fs::temp_directory_path() /
                   ("fieldops-bench-data-" + std::to_string(getpid()) + "-" + std::to_string(objects));
    fs::create_directories(dir / "resources");
    Json root = {{"id", "o0"}, {"name", "Content"}, {"children", Json::array()}};
    Json* group = nullptr;
    for (int i = 1; i < objects; ++i) {
        Json o = {{"id", "o" + std::to_string(i)},
                  {"name", "Object" + std::to_string(i)},
                  {"transform", {{"position", {i, 0, -i}}, {"rotation", {0, i % 360, 0}}}},
                  {"components",
                   {{{"type", "Prop"},
                     {"fields",
                      {{"health", 50 + i % 50},
                       {"offset", {0.5, 1, 0}},
                       {"label", "prop"},
                       {"buddy", "o" + std::to_string((i * 7) % objects)},
                       {"waves", {1, 2, 3}}}}},
                    {{"type", "Marker"}, {"fields", {{"group", i / 10}}}}}}};
        if (i % 10 == 1) {
            root["children"].push_back(o);
            group = &root["children"].back();
            (*group)["children"] = Json::array();
        } else {
            (*group)["children"].push_back(o);
        }
    }
    std::ofstream(dir / "resources" / "Content.json") << root.dump();
    return dir;
}

struct DataDir {
    fs::path dir;
    explicit DataDir(int objects = kObjects) : dir(writeData(objects)) { setDataDirectory(dir); }
    ~DataDir() { fs::remove_all(dir); }
    std::string text() const {
        std::ifstream in(dir / "resources" / "Content.json", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Reading the template file and building its objects, per object, at 1,000, 5,000 and 20,000
// objects: the cost per object should stay flat as the load grows.
void BM_LoadTemplate(benchmark::State& state) {
    const int kObjects = int(state.range(0));
    DataDir data(kObjects);
    Log::setEchoToStderr(false);
    long long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        Resources& resources = Resources::install(*world);
        state.ResumeTiming();
        long long before = benchalloc::count.load();
        SceneObject* t = resources.loadTemplate("Content");
        allocations += benchalloc::count.load() - before;
        if (!t) state.SkipWithError("the template did not load");
        benchmark::DoNotOptimize(t);
        state.PauseTiming(); // the world's teardown is not part of loading
        world.reset();
        state.ResumeTiming();
    }
    state.counters["per_object"] = benchmark::Counter(
        double(state.iterations()) * kObjects, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/object"] = double(allocations) / (double(state.iterations()) * kObjects);
}
BENCHMARK(BM_LoadTemplate)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The baseline of a load: the same objects, components and field values made by code in a world of
// the same kind (names, transforms, both components, the references set after every object
// exists), per object. What a load costs beyond this is reading the file.
void BM_BuildSameObjectsByCode(benchmark::State& state) {
    const int kObjects = int(state.range(0));
    std::vector<Prop*> props(size_t(kObjects), nullptr);
    std::vector<SceneObject*> objects(size_t(kObjects), nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        Resources::install(*world);
        state.ResumeTiming();
        {
            World::CreationBatch batch(*world);
            SceneObject& root = world->createObject("Content");
            objects[0] = &root;
            Transform* group = nullptr;
            for (int i = 1; i < kObjects; ++i) {
                SceneObject& o = world->createObject("Object" + std::to_string(i),
                                                     i % 10 == 1 ? &root.transform() : group);
                if (i % 10 == 1) group = &o.transform();
                o.transform().setLocalPosition({float(i), 0, float(-i)});
                o.transform().setLocalRotation(Quaternion::euler(0, float(i % 360), 0));
                Prop& p = o.addComponent<Prop>();
                p.health = float(50 + i % 50);
                p.offset = {0.5f, 1, 0};
                p.label = "prop";
                p.waves = {1, 2, 3};
                o.addComponent<Marker>().group = i / 10;
                objects[size_t(i)] = &o;
                props[size_t(i)] = &p;
            }
            for (int i = 1; i < kObjects; ++i)
                props[size_t(i)]->buddy = objects[size_t((i * 7) % kObjects)];
            world->reparentToTemplates(root);
        }
        benchmark::DoNotOptimize(objects.data());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["per_object"] = benchmark::Counter(
        double(state.iterations()) * kObjects, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildSameObjectsByCode)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The JSON part of it alone, per object, each parse freed as the load frees it: the document the
// loader reads (its text copied in, as a file's is read in), our strict reader building the generic
// tree (what scripts and settings get), and the JSON library's own parse of the same text.
void BM_ParseTemplateOurs(benchmark::State& state) {
    const int kObjects = int(state.range(0));
    DataDir data(kObjects);
    std::string text = data.text();
    long long before = benchalloc::count.load();
    for (auto _ : state) {
        JsonDocument doc;
        std::vector<LoadError> errors;
        if (!doc.parse(text, "Content.json", errors)) state.SkipWithError("did not parse");
        benchmark::DoNotOptimize(doc.root());
    }
    state.counters["per_object"] = benchmark::Counter(
        double(state.iterations()) * kObjects, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/object"] =
        double(benchalloc::count.load() - before) / (double(state.iterations()) * kObjects);
}
BENCHMARK(BM_ParseTemplateOurs)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ParseTemplateOursToGeneric(benchmark::State& state) {
    const int kObjects = int(state.range(0));
    DataDir data(kObjects);
    std::string text = data.text();
    for (auto _ : state) {
        Json doc;
        std::vector<LoadError> errors;
        if (!parseJson(text, "Content.json", doc, errors)) state.SkipWithError("did not parse");
        benchmark::DoNotOptimize(doc);
    }
    state.counters["per_object"] = benchmark::Counter(
        double(state.iterations()) * kObjects, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseTemplateOursToGeneric)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ParseTemplateLibrary(benchmark::State& state) {
    const int kObjects = int(state.range(0));
    DataDir data(kObjects);
    std::string text = data.text();
    for (auto _ : state) {
        Json doc = Json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["per_object"] = benchmark::Counter(
        double(state.iterations()) * kObjects, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseTemplateLibrary)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SpawnTemplate1000(benchmark::State& state) {
    DataDir data;
    World world;
    SceneObject* t = Resources::install(world).loadTemplate("Content");
    if (!t) return state.SkipWithError("the template did not load");
    for (auto _ : state) {
        SceneObject& copy = world.spawn(*t);
        benchmark::DoNotOptimize(&copy);
        state.PauseTiming();
        world.destroyImmediate(copy);
        state.ResumeTiming();
    }
    state.counters["per_object"] = benchmark::Counter(
        double(state.iterations()) * kObjects, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpawnTemplate1000)->Unit(benchmark::kMillisecond);

// The runner from process start to the end of its first frame, on a first launch (empty save folder).
void BM_RunnerColdStartToFirstFrame(benchmark::State& state) {
    std::string exe = std::string(FIELDOPS_BINARY_DIR) + "/bin/fieldops";
    std::string data = std::string(FIELDOPS_SOURCE_DIR) + "/data";
    fs::path save = fs::temp_directory_path() / ("fieldops-bench-save-" + std::to_string(getpid()));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(save);
        state.ResumeTiming();
        std::vector<std::string> args = {exe,      "--headless", "--frames",   "1",
                                         "--data", data,         "--save-dir", save.string()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the runner failed");
        posix_spawn_file_actions_destroy(&actions);
    }
    fs::remove_all(save);
}
BENCHMARK(BM_RunnerColdStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
