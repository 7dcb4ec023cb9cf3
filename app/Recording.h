#pragma once
// A run's input on file: the seed, the start scene and saved state it began from, then every
// frame's length, device input and (headless) the script's clicks, calls and loads, and the hash
// of the state it ended in. `--record FILE` writes one; `--replay FILE` plays it back instead of
// the devices and the script.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/FrameLoop.h"
#include "engine/data/Json.h"
#include "engine/input/InputRecording.h"
#include "engine/prefs/PreferenceStore.h"

namespace app {

struct RecordedFrame {
    float frameTime = 0;
    std::vector<engine::InputEvent> input;
    std::vector<engine::Json> actions; // script steps that act on the world at once, in order
    std::string hash;                  // the state after the frame, when the recorder keeps them
};

struct Recording {
    uint64_t seed = 1;
    std::string scene;
    std::vector<engine::PrefEntry> startPrefs;
    std::vector<RecordedFrame> frames;
    std::string endHash; // empty while the run goes on
};

bool writeRecording(const std::filesystem::path& file, const Recording& recording, std::string& error);
// False, with the reason, for anything that is not a whole recording (a cut-off file included).
bool readRecording(const std::filesystem::path& file, Recording& out, std::string& error);

// Puts the recorded saved state in the store: the replay starts where the recording did.
bool restoreStartPrefs(const Recording& recording, std::string& error);

// Wraps a host and writes down each frame: what reached the device since the previous frame
// (script steps and the host's own events) and the frame's length.
class RecordingHost final : public FrameHost {
public:
    // With `hashFrames` each frame's state hash is kept too, so a replay that parts from the run
    // names the first frame that differs.
    RecordingHost(FrameHost& inner, engine::World& world, Recording& out, bool hashFrames = false);
    ~RecordingHost() override;
    bool beginFrame(engine::World& world) override;
    float frameTime() override;
    bool endFrame(engine::World& world) override;
    // A script step that acts on the world between frames, kept for the next frame.
    void addAction(engine::Json step) { m_actions.push_back(std::move(step)); }

private:
    FrameHost& m_inner;
    engine::World& m_world;
    Recording& m_out;
    bool m_hashFrames;
    std::vector<engine::InputEvent> m_pending;
    std::vector<engine::Json> m_actions;
};

// Plays the frames back: their actions (through `act`), then their input, then a step of the
// recorded length. Ends after the last frame, at the first action that fails (error()), or at the
// first frame whose state is not the one recorded for it (partedAt()).
class ReplayHost final : public FrameHost {
public:
    using Act = std::function<bool(const engine::Json& step, std::string& error)>;
    ReplayHost(const Recording& recording, Act act) : m_rec(recording), m_act(std::move(act)) {}
    bool beginFrame(engine::World& world) override;
    float frameTime() override;
    bool endFrame(engine::World& world) override;
    const std::string& error() const { return m_error; }
    // The frame (from 1) after which the state first differed from the recorded one, 0 if none.
    size_t partedAt() const { return m_partedAt; }
    const std::string& partedHash() const { return m_partedHash; }

private:
    const Recording& m_rec;
    Act m_act;
    size_t m_next = 0;
    std::string m_error;
    size_t m_partedAt = 0;
    std::string m_partedHash;
};

} // namespace app
