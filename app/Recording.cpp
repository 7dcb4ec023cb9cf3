/*
 * Saves a run's input as JSON text, loads it back with strict checks, and supplies the two frame
 * hosts that capture and replay it. While recording, the device appends events to a list owned by
 * the host, and at the start of a frame that list moves into a new entry in the Recording. While
 * replaying, an index picks the current entry, whose steps and events are applied to the world
 * before its length is handed out. Both hosts count on beginFrame() returning true before
 * frameTime() and endFrame() are called for that frame. State hashes, where kept, let the replay
 * stop at the frame where it parts from the recording.
 */
#include "app/Recording.h"

#include <cfloat>
#include <cmath>

#include "app/WorldState.h"
#include "engine/input/InputSystem.h"
#include "engine/scene/World.h"
#include "engine/ui/UISystem.h"
#include "engine/view/RenderRegistry.h"

namespace app {

namespace {

// Written into the file and compared on reading, so changing either constant makes existing
// recordings unreadable.
constexpr const char* kFormat = "fieldops input recording";
constexpr int kVersion = 1;

engine::InputDevice& deviceOf(engine::World& world) {
    return world.system<engine::InputSystem>().device();
}

} // namespace

// The outer object is put together as text so that line breaks fall between frames, while names,
// values and frames go through Json for quoting and escaping.
bool writeRecording(const std::filesystem::path& file, const Recording& r, std::string& error) {
    using engine::Json;
    // The member name carries the type: {"key": K, "int": 1} and {"key": K, "float": 1.0} come
    // back as different kinds of value. JSON has no infinity or NaN, so such floats are stored as
    // 0.0. The last branch relies on a string being the only other kind.
    Json prefs = Json::array();
    for (const engine::PrefEntry& e : r.startPrefs) {
        if (auto* i = std::get_if<int32_t>(&e.value))
            prefs.push_back({{"key", e.key}, {"int", *i}});
        else if (auto* f = std::get_if<float>(&e.value))
            prefs.push_back(
                {{"key", e.key}, {"float", std::isfinite(*f) ? engine::shortFloatNumber(*f) : 0.0}});
        else
            prefs.push_back({{"key", e.key}, {"string", std::get<std::string>(e.value)}});
    }
    // One frame per line keeps long recordings readable and diffable.
    std::string text =
        "{\"recording\": " + Json(kFormat).dump() + ", \"version\": " + std::to_string(kVersion) +
        ",\n \"seed\": " + std::to_string(r.seed) + ", \"scene\": " + Json(r.scene).dump() +
        ",\n \"prefs\": " + prefs.dump(-1, ' ', false, Json::error_handler_t::replace) + ",\n \"frames\": [";
    for (size_t i = 0; i < r.frames.size(); ++i) {
        const RecordedFrame& f = r.frames[i];
        Json frame = Json::array({engine::shortFloatNumber(f.frameTime)});
        Json input = Json::array();
        for (const engine::InputEvent& e : f.input)
            input.push_back(engine::inputEventToJson(e));
        frame.push_back(std::move(input));
        // The third element is left out when there are no steps, so a frame has two or three
        // elements and the reader accepts both.
        if (!f.actions.empty()) frame.push_back(f.actions);
        text += (i ? ",\n  " : "\n  ") + frame.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    text += "]";
    // The first frame decides for the whole run, since a recorder's hashing choice is fixed when
    // it is built. The list is parallel to "frames", one hash per entry.
    if (!r.frames.empty() && !r.frames.front().hash.empty()) {
        Json hashes = Json::array();
        for (const RecordedFrame& f : r.frames)
            hashes.push_back(f.hash);
        text += ",\n \"frameHashes\": " + hashes.dump();
    }
    text += ",\n \"frameCount\": " + std::to_string(r.frames.size()) +
            ", \"endHash\": " + Json(r.endHash).dump() + "}\n";
    return engine::writeTextFile(file, text, error);
}

// Each check returns through fail() with the file's name in front of the reason. The result is
// built in a local Recording, so a failure at any point leaves `out` as it was.
bool readRecording(const std::filesystem::path& file, Recording& out, std::string& error) {
    using engine::Json;
    std::vector<engine::LoadError> errors;
    Json doc;
    std::string name = file.string();
    if (!engine::readJsonFile(file, doc, errors))
        return error = "not a whole recording: " + errors.front().text(), false;
    auto fail = [&](const std::string& why) {
        error = name + ": " + why;
        return false;
    };
    if (!doc.is_object() || !doc.contains("recording") || doc["recording"] != kFormat)
        return fail("not an input recording");
    if (!doc.contains("version") || doc["version"] != kVersion)
        return fail("a recording of another version (this program reads version " + std::to_string(kVersion) +
                    ")");
    for (const char* key : {"seed", "scene", "prefs", "frames", "frameCount", "endHash"})
        if (!doc.contains(key)) return fail(std::string("no \"") + key + "\" (the recording was cut short?)");
    Recording r;
    // A negative or fractional number is not held as unsigned by the parser, so -1 and 1.5 are
    // both refused here.
    if (!doc["seed"].is_number_unsigned()) return fail("\"seed\" is a whole number 0 or more");
    r.seed = doc["seed"].get<uint64_t>();
    if (!doc["scene"].is_string() || doc["scene"].get<std::string>().empty())
        return fail("\"scene\" is the name of the start scene");
    r.scene = doc["scene"].get<std::string>();
    if (!doc["prefs"].is_array()) return fail("\"prefs\" is an array of saved values");
    // Exactly two members are allowed, the key and one typed value, so an entry cannot claim two
    // types at once.
    for (const Json& p : doc["prefs"]) {
        if (!p.is_object() || p.size() != 2 || !p.contains("key") || !p["key"].is_string())
            return fail("a saved value is {\"key\": K, \"int\" | \"float\" | \"string\": V}");
        engine::PrefEntry e{p["key"].get<std::string>(), 0};
        // The range is tested in 64 bits before narrowing: 2147483647 is taken, while 2147483648
        // fails this branch, matches no other and is refused.
        if (p.contains("int") && p["int"].is_number_integer() && p["int"].get<int64_t>() >= INT32_MIN &&
            p["int"].get<int64_t>() <= INT32_MAX)
            e.value = int32_t(p["int"].get<int64_t>());
        else if (p.contains("float") && p["float"].is_number() &&
                 std::fabs(p["float"].get<double>()) <= FLT_MAX)
            e.value = float(p["float"].get<double>());
        else if (p.contains("string") && p["string"].is_string())
            e.value = p["string"].get<std::string>();
        else
            return fail("the saved value \"" + e.key.substr(0, 64) + "\" is not an int, a float or a string");
        r.startPrefs.push_back(std::move(e));
    }
    const Json& frames = doc["frames"];
    if (!frames.is_array()) return fail("\"frames\" is an array");
    // The count is stored apart from the frames, so a file that still parses but has lost or
    // gained a frame is caught.
    if (!doc["frameCount"].is_number_unsigned() || doc["frameCount"].get<uint64_t>() != frames.size())
        return fail("it holds " + std::to_string(frames.size()) + " frames, not the " +
                    doc["frameCount"].dump() + " it was written with");
    // The hash stays empty until a run ends, so a recording written before that point is refused
    // here.
    if (!doc["endHash"].is_string() || doc["endHash"].get<std::string>().size() != 16)
        return fail("no state hash at its end (the recorded run did not finish)");
    r.endHash = doc["endHash"].get<std::string>();
    r.frames.reserve(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const Json& f = frames[i];
        std::string where = "frame " + std::to_string(i + 1) + ": ";
        if (!f.is_array() || f.size() < 2 || f.size() > 3 || !f[0].is_number() || !f[1].is_array() ||
            (f.size() == 3 && !f[2].is_array()))
            return fail(where + "a frame is [seconds, [input...]] or [seconds, [input...], [steps...]]");
        RecordedFrame frame;
        double dt = f[0].get<double>();
        // Both ends are allowed: 0 and 3600 seconds pass.
        if (!std::isfinite(dt) || dt < 0 || dt > 3600)
            return fail(where + "the frame's length is out of range");
        frame.frameTime = float(dt);
        for (const Json& e : f[1]) {
            engine::InputEvent event;
            std::string why;
            if (!engine::inputEventFromJson(e, event, why)) return fail(where + why);
            frame.input.push_back(std::move(event));
        }
        if (f.size() == 3)
            for (const Json& a : f[2])
                frame.actions.push_back(a);
        r.frames.push_back(std::move(frame));
    }
    // Frame hashes are optional. Without them each frame's hash stays empty, and
    // ReplayHost::endFrame() skips its comparison.
    if (doc.contains("frameHashes")) {
        const Json& hashes = doc["frameHashes"];
        if (!hashes.is_array() || hashes.size() != r.frames.size())
            return fail("\"frameHashes\" holds one state hash for each frame");
        for (size_t i = 0; i < hashes.size(); ++i) {
            if (!hashes[i].is_string() || hashes[i].get<std::string>().size() != 16 ||
                hashes[i].get<std::string>().find_first_not_of("0123456789abcdef") != std::string::npos)
                return fail("frame " + std::to_string(i + 1) + ": a state hash is 16 hexadecimal digits");
            r.frames[i].hash = hashes[i].get<std::string>();
        }
    }
    out = std::move(r);
    return true;
}

// Clears the store first, so that values the recording lacks do not linger. Each set call stands
// before `&& ok`, so the remaining values are still tried after one fails, and a single failure
// makes the result false.
bool restoreStartPrefs(const Recording& r, std::string& error) {
    engine::PreferenceStore& store = engine::prefs();
    engine::PrefsTransaction transaction(store);
    bool ok = store.deleteAll();
    for (const engine::PrefEntry& e : r.startPrefs) {
        if (auto* i = std::get_if<int32_t>(&e.value))
            ok = store.setInt(e.key, *i) && ok;
        else if (auto* f = std::get_if<float>(&e.value))
            ok = store.setFloat(e.key, *f) && ok;
        else
            ok = store.setString(e.key, std::get<std::string>(e.value)) && ok;
    }
    if (!ok) error = "the recording's saved state cannot be put in the save folder";
    return ok;
}

// The device is given the address of m_pending, so this host must stay where it is in memory, and
// the world must outlive it for the destructor to detach.
RecordingHost::RecordingHost(FrameHost& inner, engine::World& world, Recording& out, bool hashFrames)
    : m_inner(inner), m_world(world), m_out(out), m_hashFrames(hashFrames) {
    deviceOf(world).recordInto(&m_pending);
}

// Detaches the device, which would otherwise keep a pointer to a destroyed list.
RecordingHost::~RecordingHost() {
    deviceOf(m_world).recordInto(nullptr);
}

// The inner host goes first, so input it feeds to the device here belongs to this frame. If it
// returns false, no entry is added.
bool RecordingHost::beginFrame(engine::World& world) {
    if (!m_inner.beginFrame(world)) return false;
    RecordedFrame frame;
    frame.input = std::move(m_pending);
    frame.actions = std::move(m_actions);
    // A moved-from vector has no guaranteed contents, so both are emptied explicitly. The device
    // goes on appending to the same m_pending object.
    m_pending.clear();
    m_actions.clear();
    m_out.frames.push_back(std::move(frame));
    return true;
}

// The hash is taken before the inner host ends the frame, so it covers the state as the step left
// it.
bool RecordingHost::endFrame(engine::World& world) {
    if (m_hashFrames && !m_out.frames.empty()) m_out.frames.back().hash = stateHash(worldState(world));
    return m_inner.endFrame(world);
}

// Fills in the entry beginFrame() has just added; with no entry, back() would be undefined.
float RecordingHost::frameTime() {
    float dt = m_inner.frameTime();
    m_out.frames.back().frameTime = dt;
    return dt;
}

// Leaves m_next alone, so the same entry serves until endFrame() moves on. Once a step has failed,
// m_error keeps further calls returning false.
bool ReplayHost::beginFrame(engine::World& world) {
    if (m_next >= m_rec.frames.size() || !m_error.empty()) return false;
    const RecordedFrame& f = m_rec.frames[m_next];
    for (const engine::Json& step : f.actions)
        if (!m_act(step, m_error)) {
            // The callback has put its reason in m_error, and the frame number from 1 goes in
            // front: with m_next at 4 the message starts "frame 5: ".
            m_error = "frame " + std::to_string(m_next + 1) + ": " + m_error;
            return false;
        }
    // Input is applied before the screen size is read, so a size changed by this frame's events
    // reaches the renderer and UI in the same frame.
    engine::InputDevice& device = deviceOf(world);
    for (const engine::InputEvent& e : f.input)
        engine::applyInputEvent(device, e);
    // The window gives its size to the renderer and the UI as well as to the device.
    engine::Vector2 screen = device.screenSize();
    engine::renderRegistry(world).setScreenSize(screen);
    if (auto* ui = world.findSystem<engine::UISystem>()) ui->setScreenSize(screen);
    return true;
}

// Compares only when the frame has a recorded hash. On a mismatch it returns before advancing,
// keeping the frame's number and the hash found. Otherwise it advances and tells whether frames
// remain: with three frames, m_next goes from 2 to 3 and the replay ends.
bool ReplayHost::endFrame(engine::World& world) {
    const std::string& recorded = m_rec.frames[m_next].hash;
    if (!recorded.empty()) {
        std::string now = stateHash(worldState(world));
        if (now != recorded) {
            m_partedAt = m_next + 1;
            m_partedHash = now;
            return false;
        }
    }
    return ++m_next < m_rec.frames.size();
}

float ReplayHost::frameTime() {
    return m_rec.frames[m_next].frameTime;
}

} // namespace app
