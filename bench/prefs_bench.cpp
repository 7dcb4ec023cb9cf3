// Preference store: read cost (served from memory) and committed write cost (synced to disk).
#include "engine/core/Log.h"
#include "engine/prefs/PreferenceStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Small enough that the whole key set is held and cycled cheaply. fill adds two more entries, so a
// filled store has 66.
constexpr int kKeys = 64;

// Each caller gets its own directory, e.g. /tmp/fieldops-bench-4242-int/prefs.db for process 4242.
// Callers delete the parent directory when done, which also takes whatever else was created beside
// the database, so nothing else may live there.
fs::path scratchDb(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("fieldops-bench-" + std::to_string(getpid()) + "-" + name);
    // Clears leftovers from an earlier call with the same name, so the store starts empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir / "prefs.db";
}

std::vector<std::string> keyNames() {
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back("MissionN" + std::to_string(i));
    return keys;
}

// The write benchmarks rely on these values: "_Equiped" must start as "Assault Rifle" for their
// first write to change it.
void fill(PreferenceStore& s, const std::vector<std::string>& keys) {
    for (auto& k : keys)
        s.setInt(k, 3);
    s.setString("_Equiped", "Assault Rifle");
    s.setFloat("Sensitivity", 2.5f);
}

void BM_ReadInt(benchmark::State& state) {
    auto s = PreferenceStore::inMemory();
    auto keys = keyNames();
    fill(*s, keys);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s->getInt(keys[i]));
        // Steps through the keys and wraps from 63 back to 0, so the reads are spread over the set
        // instead of repeating one key.
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_ReadInt);

void BM_ReadString(benchmark::State& state) {
    auto s = PreferenceStore::inMemory();
    fill(*s, keyNames());
    for (auto _ : state)
        benchmark::DoNotOptimize(s->getString("_Equiped"));
}
BENCHMARK(BM_ReadString);

void BM_ReadAbsent(benchmark::State& state) {
    auto s = PreferenceStore::inMemory();
    fill(*s, keyNames());
    // fill never writes this key, so each read takes the not-found path.
    for (auto _ : state)
        benchmark::DoNotOptimize(s->getInt("SetInitialCurrency", 7));
}
BENCHMARK(BM_ReadAbsent);

// Each iteration is one write that is committed and synced before it returns. The median and
// 95th percentile in milliseconds are reported as counters.
template <class Write>
void committedWrites(benchmark::State& state, const char* name, Write write) {
    Log::setEchoToStderr(false);
    const fs::path db = scratchDb(name);
    auto s = PreferenceStore::openFile(db);
    fill(*s, keyNames());
    std::vector<double> ms;
    // Room for far more than the 400 samples registered below, so the vector never reallocates
    // inside the measured loop.
    ms.reserve(4096);
    std::int32_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // n counts from 1, so each call gets a new number and can write a value that differs from
        // the last.
        if (!write(*s, ++n)) state.SkipWithError("write failed");
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // The store is released before its directory is deleted.
    s.reset();
    fs::remove_all(db.parent_path());
    std::sort(ms.begin(), ms.end());
    // With no samples, size() - 1 would wrap round and back() would be undefined.
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    // With 400 sorted samples the index is 400 * 95 / 100 = 380, and the median above is sample
    // 200.
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["max_ms"] = ms.back();
}

void BM_WriteIntCommitted(benchmark::State& state) {
    committedWrites(state, "int",
                    [](PreferenceStore& s, std::int32_t n) { return s.setInt("TotalCoins", n); });
}
// The fixed count gives the percentiles a known sample size. Real time is used because waiting for
// the disk is not CPU time.
BENCHMARK(BM_WriteIntCommitted)->Iterations(400)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriteStringCommitted(benchmark::State& state) {
    committedWrites(state, "string", [](PreferenceStore& s, std::int32_t n) {
        // Odd n writes the sniper rifle and even n the assault rifle, so every write changes the
        // stored value, including the first one after fill.
        return s.setString("_Equiped", n % 2 ? "Sniper Rifle" : "Assault Rifle");
    });
}
BENCHMARK(BM_WriteStringCommitted)->Iterations(400)->UseRealTime()->Unit(benchmark::kMillisecond);

// Open with the file's values loaded: part of every cold start.
void BM_OpenFile(benchmark::State& state) {
    Log::setEchoToStderr(false);
    const fs::path db = scratchDb("open");
    // The temporary store is gone at the end of this statement, so the loop opens a file that
    // nothing else here holds open.
    fill(*PreferenceStore::openFile(db), keyNames());
    // Each opened store is also destroyed within its iteration, so the time covers closing as well
    // as opening.
    for (auto _ : state)
        benchmark::DoNotOptimize(PreferenceStore::openFile(db));
    fs::remove_all(db.parent_path());
}
BENCHMARK(BM_OpenFile)->UseRealTime()->Unit(benchmark::kMillisecond);

// A first launch seeding N catalogue keys into a fresh file: each key committed on its own (the
// baseline), or all in one transaction. Both sides write the same keys to a new file.
void seed(benchmark::State& state, bool together) {
    Log::setEchoToStderr(false);
    const int n = int(state.range(0));
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back("Weapon" + std::to_string(i));
    const fs::path db = scratchDb(together ? "seed-one" : "seed-each");
    std::uint64_t commits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(db.parent_path());
        fs::create_directories(db.parent_path());
        auto s = PreferenceStore::openFile(db);
        // Taken after opening, so that any commits made by the open are not counted.
        const auto before = s->commits();
        state.ResumeTiming();
        {
            std::optional<PrefsTransaction> t;
            // Left empty in the baseline, where each setString commits by itself.
            if (together) t.emplace(*s);
            for (auto& k : keys)
                s->setString(k, "NON");
        }
        // The scope above has already ended the transaction, so that cost is timed and its commit
        // is in the count read next.
        state.PauseTiming();
        commits = s->commits() - before;
        // Closing happens while the clock is stopped. Left to the end of the iteration, it would
        // be timed.
        s.reset();
        state.ResumeTiming();
    }
    fs::remove_all(db.parent_path());
    state.counters["commits"] = double(commits);
    // The inverted rate is time / (iterations * n), in seconds: 100 keys in 5 ms gives 0.00005,
    // which the console shows with a micro prefix.
    state.counters["us_per_key"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}
void BM_SeedEachKeyCommitted(benchmark::State& state) {
    seed(state, false);
}
void BM_SeedInOneTransaction(benchmark::State& state) {
    seed(state, true);
}
BENCHMARK(BM_SeedEachKeyCommitted)->Arg(10)->Arg(25)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeedInOneTransaction)->Arg(10)->Arg(25)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

// Stays outside the unnamed namespace, because the main it defines must be the program's global
// entry point.
BENCHMARK_MAIN();
