/*
 * Runs the game without a window at a fixed frame time, driven by a script, a recording or just a
 * frame count. runHeadless checks the script or recording first, sets up the save state and the
 * random seed, then builds a Run, which owns the world, its frame loop and the host that records
 * or replays. Script steps and recorded steps share parseStep, so both obey the same rules. One
 * result code passes through the later stages: once it leaves Done, the remaining steps are
 * skipped, though a recording or dump may still be written.
 */
#include "app/HeadlessRunner.h"

#include "app/Bot.h"
#include "app/Recording.h"
#include "app/SaveState.h"
#include "app/WorldState.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdlib.h>
#include <utility>

#include "engine/audio/AudioClipLibrary.h"
#include "engine/core/Log.h"
#include "engine/core/Numbers.h"
#include "engine/core/Random.h"
#include "engine/data/Json.h"
#include "engine/data/Resources.h"
#include "engine/data/StateDump.h"
#include "engine/input/InputInjection.h"
#include "engine/input/InputSystem.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/UISystem.h"
#include "game/progression/GameStatsManager.h"

#ifndef FIELDOPS_DEFAULT_DATA_DIR
// The last resort for the data folder, used when there is neither --data nor a "data" folder in
// the working directory. A build may define it beforehand.
#define FIELDOPS_DEFAULT_DATA_DIR "data"
#endif

namespace app {

namespace fs = std::filesystem;
using engine::Json;
using engine::OrderedJson;

namespace {

// The whole text must be the number: "60" passes, while "60x", " 60" and a value too large for T
// are refused. On false, out is not to be used: for "60x" it already holds 60.
template <class T>
bool parseNumber(const std::string& text, T& out) {
    if (text.empty()) return false;
    auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// ------------------------------------------------------------------ script

struct Step {
    enum Kind { WaitFrames, WaitSeconds, Until, Call, Dump, Click, Key, Axis, Load, Play } kind = WaitFrames;
    std::string where; // "step 3 (until)", for messages
    int64_t frames = 0;
    double seconds = 0;
    enum Condition { SceneIs, ActivePath, LogHas } condition = SceneIs;
    // Shared by several kinds: the scene, path or log text an until waits for, the path to click,
    // the name of a key or axis, or the scene to load.
    std::string text;
    // In seconds of game time, for until and bot alike, since it is turned into frames by
    // framesFor.
    double timeout = 10;
    std::string component, op, object;
    std::vector<Json> args;
    fs::path file;
    bool down = false;                         // key
    float value = 0;                           // axis
    Json source;                               // click, call, load: the step as written
    Bot::Results results = Bot::Results::Stop; // bot
    Bot::Goal goal = Bot::Goal::LevelEnd;      // bot
    bool fire = true;                          // bot
};

struct ScriptError {
    std::string text;
};

// Order matters when an object names two kinds, as the first match here wins: {"click": "a",
// "wait_frames": 5} counts as wait_frames, and parseStep then refuses "click" as an unexpected
// key. A new kind needs an entry here, a branch in parseStep and a case in runHeadless.
const char* const kStepKinds[] = {"wait_frames", "wait_seconds", "until", "call", "dump",
                                  "click",       "key",          "axis",  "load", "bot"};

// The text of an operation's result in the log: JSON-like, floats in the shortest form.
std::string opArgText(const engine::OpArg& v) {
    if (auto* i = std::get_if<int>(&v)) return std::to_string(*i);
    if (auto* f = std::get_if<float>(&v)) return engine::floatToString(*f);
    if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    // Going through Json adds the quotes and escapes. An object, below, is written as its bare
    // path, and a reference that no longer leads to one as null.
    if (auto* str = std::get_if<std::string>(&v)) return Json(*str).dump();
    if (auto* o = std::get_if<engine::Ref<engine::SceneObject>>(&v))
        return o->get() ? o->get()->path() : "null";
    // Vectors and rotations as JSON arrays of numbers ([x, y, z], a quaternion [x, y, z, w]).
    auto numbers = [](std::initializer_list<float> values) {
        std::string out = "[";
        // At the first number out holds only "[", so the comma goes before the second and later
        // ones.
        for (float f : values)
            out += (out.size() > 1 ? ", " : "") + engine::floatToJson(f).dump();
        return out + "]";
    };
    if (auto* a = std::get_if<engine::Vector2>(&v)) return numbers({a->x, a->y});
    if (auto* a = std::get_if<engine::Vector3>(&v)) return numbers({a->x, a->y, a->z});
    if (auto* a = std::get_if<engine::Vector4>(&v)) return numbers({a->x, a->y, a->z, a->w});
    if (auto* a = std::get_if<engine::Quaternion>(&v)) return numbers({a->x, a->y, a->z, a->w});
    return "null";
}

std::string kindOfStep(const Json& step) {
    for (const char* k : kStepKinds)
        if (step.contains(k)) return k;
    return {};
}

// Declared ahead because parseScript, which comes first, calls it.
bool parseStep(Json& s, std::string where, Step& step, std::string& error);

// Stops at the first bad step, so on false steps may hold the ones before it. Steps are numbered
// from 1 in messages.
bool parseScript(const fs::path& file, std::vector<Step>& steps, std::string& error) {
    std::vector<engine::LoadError> errors;
    Json doc;
    if (!engine::readJsonFile(file, doc, errors)) {
        error = errors.front().text();
        return false;
    }
    if (!doc.is_array()) {
        error = file.string() + ": a script is a JSON array of steps";
        return false;
    }
    for (size_t i = 0; i < doc.size(); ++i) {
        Step step;
        if (!parseStep(doc[i], file.string() + ": step " + std::to_string(i + 1), step, error)) return false;
        steps.push_back(std::move(step));
    }
    return true;
}

// Checks one step completely and fills in step. It takes s by mutable reference because the
// arguments of a call are moved out of it: a caller that needs the JSON afterwards must pass a
// copy. where is a copy, since the step's kind is added to it.
bool parseStep(Json& s, std::string where, Step& step, std::string& error) {
    {
        // Holds where by reference, so messages after the kind is known read like "file: step 3
        // (until): ...".
        auto fail = [&](const std::string& why) {
            error = where + ": " + why;
            return false;
        };
        if (!s.is_object()) return fail("a step is an object such as {\"wait_frames\": 10}");
        std::string kind = kindOfStep(s);
        if (kind.empty())
            return fail("unknown step; steps are wait_frames, wait_seconds, until, call, dump, click, key, "
                        "axis, load, bot");
        where += " (" + kind + ")";
        // Any key the kind does not use is an error, so a misspelt one cannot go unnoticed.
        // timeout_seconds is accepted here for until alone; the bot has its own inside its object.
        for (auto it = s.begin(); it != s.end(); ++it) {
            bool allowed = it.key() == kind || (kind == "until" && it.key() == "timeout_seconds") ||
                           (kind == "key" && it.key() == "down") || (kind == "axis" && it.key() == "value");
            if (!allowed) return fail("unexpected key \"" + it.key() + "\"");
        }

        // Steps that act on the world at once go on a recording as they were written.
        if (kind == "click" || kind == "call" || kind == "load") step.source = s;
        step.where = where;
        Json& v = s[kind];
        if (kind == "wait_frames") {
            // 10.0 is refused too, as JSON reads it as a floating-point number. An unsigned value
            // beyond the int64 range turns negative in the conversion and fails the second test.
            if (!v.is_number_integer() || v.get<int64_t>() < 0)
                return fail("expected a whole number of frames, 0 or more");
            step.kind = Step::WaitFrames;
            step.frames = v.get<int64_t>();
        } else if (kind == "wait_seconds") {
            // The upper bound keeps framesFor within its integer: 1e7 s at the highest rate of
            // 1000 frames a second is 1e10 frames.
            if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 ||
                v.get<double>() > 1e7)
                return fail("expected a number of seconds, 0 or more");
            step.kind = Step::WaitSeconds;
            step.seconds = v.get<double>();
        } else if (kind == "until") {
            step.kind = Step::Until;
            // Exactly one condition, so begin() below is the whole of it: its key selects the
            // condition and its value is the text.
            if (!v.is_object() || v.size() != 1)
                return fail(
                    "expected one condition: {\"scene\": NAME}, {\"active\": PATH} or {\"log\": TEXT}");
            auto c = v.begin();
            if (!c->is_string()) return fail("the condition's value is a string");
            if (c.key() == "scene")
                step.condition = Step::SceneIs;
            else if (c.key() == "active")
                step.condition = Step::ActivePath;
            else if (c.key() == "log")
                step.condition = Step::LogHas;
            else
                return fail("unknown condition \"" + c.key() + "\" (conditions: scene, active, log)");
            step.text = c->get<std::string>();
            if (s.contains("timeout_seconds")) {
                const Json& t = s["timeout_seconds"];
                if (!t.is_number() || !std::isfinite(t.get<double>()) || t.get<double>() <= 0 ||
                    t.get<double>() > 1e7)
                    return fail("timeout_seconds is a number of seconds above 0");
                step.timeout = t.get<double>();
            }
        } else if (kind == "call") {
            step.kind = Step::Call;
            if (!v.is_object())
                return fail(
                    "expected {\"component\": TYPE, \"op\": NAME, \"args\": [...], \"object\": PATH}");
            for (auto it = v.begin(); it != v.end(); ++it) {
                const std::string& k = it.key();
                if (k == "component" || k == "op" || k == "object") {
                    if (!it->is_string()) return fail("\"" + k + "\" is a string");
                } else if (k == "args") {
                    // step.source was copied before this point, so what goes on a recording still
                    // has its arguments after they are moved out here.
                    if (!it->is_array()) return fail("\"args\" is an array");
                    if (it->size() > 8) return fail("operations take at most eight arguments");
                    // Moved, not copied: a copy of nested values would recurse.
                    for (auto& a : *it)
                        step.args.push_back(std::move(a));
                } else {
                    return fail("unexpected key \"" + k + "\" in call");
                }
            }
            // The loop above checked the type of the keys that are there; this checks that the
            // required ones are. It has to come before the reads below, since indexing a missing
            // key would add a null, which is no string.
            if (!v.contains("component") || !v.contains("op"))
                return fail("a call names a component and an op");
            step.component = v["component"].get<std::string>();
            step.op = v["op"].get<std::string>();
            if (v.contains("object")) step.object = v["object"].get<std::string>();
        } else if (kind == "click") {
            step.kind = Step::Click;
            if (!v.is_string() || v.get<std::string>().empty())
                return fail("expected the path of a UI element");
            step.text = v.get<std::string>();
        } else if (kind == "key") {
            step.kind = Step::Key;
            if (!v.is_string() || v.get<std::string>().empty()) return fail("expected a key name");
            // There is no default for down: a key step has to say whether it presses or releases.
            if (!s.contains("down") || !s["down"].is_boolean()) return fail("\"down\" is true or false");
            step.text = v.get<std::string>();
            step.down = s["down"].get<bool>();
        } else if (kind == "axis") {
            step.kind = Step::Axis;
            if (!v.is_string() || v.get<std::string>().empty()) return fail("expected a device axis name");
            // Finite and bounded while still a double, so the narrowing to float below stays in
            // range.
            if (!s.contains("value") || !s["value"].is_number() || !std::isfinite(s["value"].get<double>()) ||
                std::fabs(s["value"].get<double>()) > 1e6)
                return fail("\"value\" is a number");
            step.text = v.get<std::string>();
            step.value = float(s["value"].get<double>());
        } else if (kind == "load") {
            step.kind = Step::Load;
            if (!v.is_string() || v.get<std::string>().empty()) return fail("expected the name of a scene");
            step.text = v.get<std::string>();
        } else if (kind == "bot") {
            // Omitted keys keep Step's defaults: {"bot": {}} plays to the end of the level for at
            // most 10 s, firing, and stops at the results.
            step.kind = Step::Play;
            if (!v.is_object()) return fail("expected {\"until\": \"levelEnd\", \"timeout_seconds\": S}");
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (it.key() == "until") {
                    // A value that is not a string simply compares unequal and ends in the error
                    // below, so it needs no type check of its own.
                    if (*it == "levelEnd")
                        step.goal = Bot::Goal::LevelEnd;
                    else if (*it == "shopped")
                        step.goal = Bot::Goal::Shopped;
                    else
                        return fail("the bot plays \"until\": \"levelEnd\" or \"shopped\"");
                } else if (it.key() == "timeout_seconds") {
                    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() <= 0 ||
                        it->get<double>() > 1e7)
                        return fail("timeout_seconds is a number of seconds above 0");
                    step.timeout = it->get<double>();
                } else if (it.key() == "fire") {
                    if (!it->is_boolean()) return fail("\"fire\" is true or false");
                    step.fire = it->get<bool>();
                } else if (it.key() == "results") {
                    if (*it == "stop")
                        step.results = Bot::Results::Stop;
                    else if (*it == "next")
                        step.results = Bot::Results::Next;
                    else if (*it == "home")
                        step.results = Bot::Results::Home;
                    else
                        return fail("\"results\" is \"stop\", \"next\" or \"home\"");
                } else {
                    return fail("unexpected key \"" + it.key() + "\" in bot");
                }
            }
        } else if (kind == "dump") {
            // The file "-" stands for standard output, which writeDump handles.
            step.kind = Step::Dump;
            if (!v.is_string() || v.get<std::string>().empty()) return fail("expected the file to write");
            step.file = v.get<std::string>();
        }
    }
    return true;
}

// A click, call or load as a recording holds it.
bool parseRecordedStep(const Json& recorded, Step& s, std::string& error) {
    // parseStep moves arguments out of what it is given, and a recorded step is parsed twice: once
    // by checkRecordedSteps before the replay and again by act during it. The copy keeps the
    // recording whole for the second time.
    Json copy = recorded;
    if (!parseStep(copy, "recorded step", s, error)) return false;
    // Waits, keys, dumps and the like are valid script steps but are refused here. act relies on
    // this, as it handles these three kinds only.
    if (s.kind != Step::Click && s.kind != Step::Call && s.kind != Step::Load)
        return error = "a recording holds only clicks, calls and loads among its steps", false;
    return true;
}

// Every recorded step is checked before the replay starts, so none is refused half-way.
bool checkRecordedSteps(const Recording& r, std::string& error) {
    // Each step is parsed and thrown away; only the verdict counts. This looks at form alone:
    // whether an object or scene exists is found out in act, when the step runs.
    for (size_t i = 0; i < r.frames.size(); ++i)
        for (const Json& a : r.frames[i].actions) {
            Step s;
            if (!parseRecordedStep(a, s, error))
                return error = "frame " + std::to_string(i + 1) + ": " + error, false;
        }
    return true;
}

// ------------------------------------------------------------------ the run

class Run {
public:
    // The constructors differ in the host given to the loop: the plain fixed step here, a recorder
    // wrapped around it, or a replayer. options and log are held by reference and must outlive the
    // Run, and fps must not be 0, which parseOptions ensures by its range of 1 to 1000.
    Run(const Options& options, engine::LogCapture& log)
        : m_options(options), m_log(log), m_fixed(1.0f / float(options.fps)) {
        m_loop.emplace(m_world, m_fixed);
    }
    // Frames written down into `out` as they run.
    Run(const Options& options, engine::LogCapture& log, Recording& out)
        : m_options(options), m_log(log), m_fixed(1.0f / float(options.fps)),
          m_recorder(std::make_unique<RecordingHost>(m_fixed, m_world, out)) {
        m_loop.emplace(m_world, *m_recorder);
    }
    // Frames played back from `in`.
    Run(const Options& options, engine::LogCapture& log, const Recording& in)
        : m_options(options), m_log(log), m_fixed(1.0f / float(options.fps)),
          m_replayer(std::make_unique<ReplayHost>(
              in, [this](const Json& step, std::string& error) { return act(step, error); })) {
        // The replayer's callback holds this and the loop holds references to members, so a Run
        // must stay at one address; runHeadless creates it on the heap and never moves it.
        m_loop.emplace(m_world, *m_replayer);
    }

    engine::World& world() { return m_world; }
    RecordingHost* recorder() { return m_recorder.get(); }
    ReplayHost* replayer() { return m_replayer.get(); }

    // False when the frame budget is used up.
    bool step() {
        // Checked before the frame, so --frames 0 runs none and --frames 300 lets exactly 300
        // through. A false may also come from the loop itself, when its host has ended it.
        if (m_options.frames && m_loop->framesRun() >= *m_options.frames) return false;
        return m_loop->step();
    }
    int64_t framesRun() const { return m_loop->framesRun(); }
    // Frames go through `host` instead (drawn); before the first frame only.
    void stepThrough(FrameHost& host) { m_loop.emplace(m_world, host); }

    // A recorded click, call or load, run as its script step would be.
    bool act(const Json& recorded, std::string& error) {
        Step s;
        if (!parseRecordedStep(recorded, s, error)) return false;
        // The same work as the matching cases in runHeadless, except that nothing is added to a
        // recording. A load is only requested here, with the scene's existence checked first.
        switch (s.kind) {
        case Step::Click:
            return device(s, error);
        case Step::Call:
            return call(s, error);
        case Step::Load:
            if (!m_world.sceneExists(s.text)) return error = "no scene \"" + s.text + "\"", false;
            m_world.loadScene(s.text);
            return true;
        default:
            return false;
        }
    }
    // Rounds up to whole frames: 0.51 s at 60 frames a second is 30.6, so 31. The small
    // subtraction absorbs floating-point error, so that a product a hair above 30 gives 30 and not
    // 31.
    int64_t framesFor(double seconds) const { return int64_t(std::ceil(seconds * m_options.fps - 1e-6)); }

    // Tests without stepping or changing anything, so an until can ask again after every frame. A
    // path that leads to no object yet counts as not fulfilled, not as an error.
    bool condition(const Step& s) {
        switch (s.condition) {
        case Step::SceneIs:
            return m_world.activeScene().name() == s.text;
        case Step::ActivePath: {
            engine::SceneObject* o = m_world.findByPath(s.text);
            return o && o->activeInHierarchy();
        }
        case Step::LogHas:
            // The log belongs to the whole run, not to the step, so text logged before the until
            // began can fulfil it at once.
            return m_log.contains(s.text);
        }
        return false;
    }

    // Raw input and clicks: keys and axes are latched at the next frame, like a device's; a click
    // goes through the UI's own hit testing at once.
    bool device(const Step& s, std::string& error) {
        if (s.kind == Step::Click) {
            engine::SceneObject* o = m_world.findByPath(s.text);
            if (!o) return error = "no object at \"" + s.text + "\"", false;
            // Opened just before the click, so that the last message logged while it is being
            // refused can be given as the reason.
            engine::LogCapture why;
            if (!m_world.system<engine::UISystem>().click(*o)) {
                error = "\"" + s.text + "\" cannot be clicked";
                if (!why.records().empty()) error += ": " + why.records().back().text;
                return false;
            }
            return true;
        }
        engine::InputDevice& device = m_world.system<engine::InputSystem>().device();
        if (s.kind == Step::Key) return engine::injectKey(device, s.text, s.down, &error);
        return engine::injectAxis(device, s.text, s.value, &error);
    }

    // Invokes an operation on a component by name. The type, operation, target and arguments are
    // all checked before invokeOp, so a call refused by these checks has changed nothing in the
    // world.
    bool call(const Step& s, std::string& error) {
        const engine::ComponentType* type = engine::ComponentType::find(s.component);
        if (!type) return error = "unknown component type \"" + s.component + "\"", false;
        // Looked up by name alone at first, to tell an unknown operation from wrong arguments and
        // to list the ones there are.
        const engine::OpInfo* op = type->findOp(s.op);
        if (!op) {
            std::string ops;
            for (auto& o : type->ops())
                ops += (ops.empty() ? "" : ", ") + o.name;
            return error = s.component + " has no operation \"" + s.op +
                           "\" (operations: " + (ops.empty() ? "none" : ops) + ")",
                   false;
        }
        engine::Component* target = nullptr;
        if (!s.object.empty()) {
            engine::SceneObject* o = m_world.findByPath(s.object);
            if (!o) return error = "no object at \"" + s.object + "\"", false;
            // The type's address is compared, so only a component of exactly this type matches.
            // With several on the object, the first one is taken.
            for (auto& c : o->components())
                if (&c->type() == type && !target) target = c.get();
            if (!target) return error = "\"" + s.object + "\" has no " + s.component, false;
        } else {
            // With no object named, the first match among the active objects is the target, and
            // false ends the visit there. A script that needs a particular one has to give its
            // path.
            m_world.visitActive([&](engine::SceneObject& o) {
                for (auto& c : o.components())
                    if (&c->type() == type) {
                        target = c.get();
                        return false;
                    }
                return true;
            });
            if (!target) return error = "no " + s.component + " in the loaded scenes", false;
        }
        std::vector<engine::OpArg> args;
        for (const Json& a : s.args) {
            engine::OpArg arg;
            // null leaves arg as it was constructed; whether that fits the parameter is decided by
            // the conversion check below.
            if (a.is_null()) {
            } else if (a.is_boolean()) {
                arg = a.get<bool>();
            } else if (a.is_number_integer() || a.is_number_unsigned()) {
                // Unsigned values are tested as unsigned: read as int64, 18446744073709551615
                // would become -1 and pass. 2147483647 is the largest value accepted and
                // -2147483648 the smallest.
                if (a.is_number_unsigned()
                        ? a.get<uint64_t>() > 2147483647ULL
                        : (a.get<int64_t>() < -2147483648LL || a.get<int64_t>() > 2147483647LL))
                    return error = "an argument is beyond the 32-bit range", false;
                arg = int(a.get<int64_t>());
            } else if (a.is_number()) {
                double d = a.get<double>();
                // Slightly below the largest float, so the cast that follows cannot overflow.
                if (!std::isfinite(d) || std::fabs(d) > 3.4e38)
                    return error = "an argument is beyond the float range", false;
                arg = float(d);
            } else if (a.is_string()) {
                arg = a.get<std::string>();
            } else if (a.is_object() && a.size() == 1 && a.contains("object") && a["object"].is_string()) {
                // An object with this single key is a reference, resolved to the scene object now,
                // when the call runs, and not when the script is read.
                engine::SceneObject* o = m_world.findByPath(a["object"].get<std::string>());
                if (!o) return error = "no object at \"" + a["object"].get<std::string>() + "\"", false;
                arg = engine::Ref<engine::SceneObject>(o);
            } else {
                return error = "an argument is null, a boolean, a number, a string or {\"object\": PATH}",
                       false;
            }
            args.push_back(std::move(arg));
        }
        // Looked up again now that the number of arguments is known, as the lookup by name alone
        // could not take it into account. The size comparison below still decides whether the
        // count fits.
        op = type->findOp(s.op, args.size());
        std::string want;
        for (engine::OpArgType t : op->args)
            want += (want.empty() ? "" : ", ") + std::string(engine::toString(t));
        if (args.size() != op->args.size())
            return error = s.component + "." + s.op + " takes (" + want + ")", false;
        for (size_t i = 0; i < op->args.size(); ++i) {
            // A trial only: converted is dropped and invokeOp gets the arguments as they were. It
            // is there so that the message can name the argument that does not fit, counted from
            // 1.
            engine::OpArg converted;
            if (!engine::detail::convertOpArg(args[i], op->args[i], converted))
                return error = s.component + "." + s.op + " takes (" + want + "); argument " +
                               std::to_string(i + 1) + " does not fit",
                       false;
        }
        // Stays empty for an operation that returns nothing, and then nothing is logged. Otherwise
        // the value appears in the log, and so in a dump.
        engine::OpArg result;
        engine::invokeOp(*target, s.op, args, &result);
        if (!std::holds_alternative<std::monostate>(result))
            engine::Log::info(s.component + "." + s.op + " returned " + opArgText(result));
        return true;
    }

    // The fingerprint that recordings and replays are compared by. It covers worldState only, so
    // the log and the bot's figures do not affect it.
    std::string hash() { return stateHash(worldState(m_world)); }

    OrderedJson dump() {
        OrderedJson state = worldState(m_world);
        // Must come before the loop below, which moves the values out of state. It is the same
        // hash that hash() gives for this world.
        std::string hash = stateHash(state);
        OrderedJson out;
        // Everything but the objects is moved first. They go near the end, after the log and the
        // bot's result, so that the short parts can be read at the top.
        for (auto it = state.begin(); it != state.end(); ++it)
            if (it.key() != "objects") out[it.key()] = std::move(it.value());
        OrderedJson log = OrderedJson::array();
        for (auto& r : m_log.records()) {
            OrderedJson line = {{"level", std::string(engine::toString(r.level))}, {"text", r.text}};
            if (!r.context.empty()) line["context"] = r.context;
            log.push_back(std::move(line));
        }
        out["log"] = std::move(log);
        // Present only once a bot step has run. With several, these are the figures of the last,
        // since play makes a new bot each time.
        if (m_bot) {
            const BotResult& b = m_bot->result();
            const char* outcome = b.outcome == BotResult::Won    ? "won"
                                  : b.outcome == BotResult::Lost ? "lost"
                                                                 : "timedOut";
            // A shopping bot is judged by its cash and not by outcome: cashAfter of 0 or more
            // means that the visit was completed, below 0 that it was not.
            if (m_bot->goal == Bot::Goal::Shopped) {
                out["bot"] = {{"result", b.cashAfter >= 0 ? "shopped" : "timedOut"},
                              {"bought", b.bought},
                              {"cashBefore", b.cashBefore},
                              {"cashAfter", b.cashAfter}};
            } else {
                out["bot"] = {{"result", outcome},      {"seconds", b.seconds}, {"shots", b.shots},
                              {"hits", b.hits},         {"kills", b.kills},     {"deaths", b.deaths},
                              {"grenades", b.grenades}, {"pickups", b.pickups}, {"health", b.health}};
            }
        }
        out["objects"] = std::move(state["objects"]);
        out["hash"] = hash;
        return out;
    }

    bool writeDump(const fs::path& file, std::string& error) {
        // With the replace handler, bytes that are not valid UTF-8, for example in a log line,
        // become replacement characters; the default handler would throw and there would be no
        // dump.
        std::string text = dump().dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
        if (file == "-") {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            return true;
        }
        return engine::writeTextFile(file, text, error);
    }

    // The bot plays frame after frame until the level ends; false when it times out.
    bool play(const Step& s, int& result) {
        // A bot of its own for each step: the dump tells the last step's level.
        m_bot = std::make_unique<Bot>(m_options.seed);
        m_bot->results = s.results;
        m_bot->goal = s.goal;
        m_bot->fire = s.fire;
        // Its taps are device input: a recording holds them as it holds its keys.
        int64_t limit = framesFor(s.timeout);
        // think gets one turn more than there are frames: with a limit of 600 the bot may finish
        // on its 601st turn, after the 600th frame, but no further frame is run. result is set
        // only on failure and is otherwise left alone.
        for (int64_t f = 0; f <= limit; ++f) {
            // The same frame time as m_fixed gives the world, so the bot's sense of time keeps up
            // with the game's.
            if (m_bot->think(m_world, 1.0f / float(m_options.fps))) return true;
            if (f == limit) break;
            if (!step()) {
                result = TimedOut;
                return false;
            }
        }
        result = TimedOut;
        return false;
    }

private:
    std::unique_ptr<Bot> m_bot;
    const Options& m_options;
    engine::LogCapture& m_log;
    // Members are built in this order and destroyed in reverse. The recorder is built from m_fixed
    // and m_world, so both have to come before it, and the loop, which refers to the world and a
    // host, comes last so that it goes first.
    engine::World m_world;
    FixedStepHost m_fixed;
    std::unique_ptr<RecordingHost> m_recorder;
    std::unique_ptr<ReplayHost> m_replayer;
    std::optional<FrameLoop> m_loop;
};

// Prints the reason and returns the exit code, so that a caller can return it or assign it to
// result in one go.
int badInput(const std::string& why) {
    std::fprintf(stderr, "fieldops: %s\n", why.c_str());
    return BadInput;
}

} // namespace

// Written by hand: an option added to parseOptions has to be added here as well.
std::string usage() {
    return "usage: fieldops --headless [--data DIR] [--save-dir DIR] [--seed N] [--fps N] [--frames N]\n"
           "                [--scene NAME] [--script FILE] [--dump FILE] [--record FILE]\n"
           "       fieldops --headless --replay FILE [--data DIR] [--save-dir DIR] [--dump FILE]\n"
           "Runs the game with no window at a fixed frame time of 1/fps (default 60), from the start-up\n"
           "scene or --scene. Exit 0 when done, 2 for bad arguments or data, 3 when a script condition\n"
           "timed out, 4 when a replay ends in another state than its recording. See README for the\n"
           "script steps, the dump and recordings.\n";
}

// Accepts both "--seed 5" and "--seed=5". A repeated option takes its last value. On false, o may
// already be partly filled in.
bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i], value;
        bool inlineValue = false;
        // Split at the first "=" only, so "--data=a=b" gives the value "a=b". Options with a
        // single dash are not split.
        if (auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
            inlineValue = true;
        }
        if (flag == "--headless" || flag == "--help" || flag == "-h") {
            if (inlineValue) return error = flag + " takes no value", false;
            (flag == "--headless" ? o.headless : o.help) = true;
            continue;
        }
        // Has to match the chain of comparisons below: a name listed only here would be accepted
        // with its value and then do nothing.
        static const char* const withValue[] = {"--data",  "--save-dir", "--seed", "--fps",    "--frames",
                                                "--scene", "--script",   "--dump", "--record", "--replay"};
        bool known = false;
        for (const char* f : withValue)
            known = known || flag == f;
        if (!known) return error = "unknown option '" + args[i] + "' (see --help)", false;
        if (!inlineValue) {
            if (i + 1 >= args.size()) return error = flag + " needs a value", false;
            // The next argument is taken as it is, even if it starts with a dash, which is what
            // lets "--dump -" mean standard output.
            value = args[++i];
        }
        if (value.empty()) return error = flag + " needs a value", false;
        if (flag == "--data") {
            o.dataDir = value;
        } else if (flag == "--save-dir") {
            o.saveDir = value;
        } else if (flag == "--seed") {
            if (!parseNumber(value, o.seed))
                return error = "--seed takes a whole number 0 or more, not '" + value + "'", false;
        } else if (flag == "--fps") {
            if (!parseNumber(value, o.fps) || o.fps < 1 || o.fps > 1000)
                return error = "--fps takes a whole number from 1 to 1000, not '" + value + "'", false;
        } else if (flag == "--frames") {
            int64_t n = 0;
            if (!parseNumber(value, n) || n < 0)
                return error = "--frames takes a whole number 0 or more, not '" + value + "'", false;
            // Set only when the option was given, so --frames 0 can be told from no limit at all.
            o.frames = n;
        } else if (flag == "--scene") {
            o.scene = value;
        } else if (flag == "--script") {
            o.script = value;
        } else if (flag == "--dump") {
            o.dump = value;
        } else if (flag == "--record") {
            o.record = value;
        } else if (flag == "--replay") {
            o.replay = value;
        }
        // Kept apart from the values because a typed default, such as --fps 60, looks like no
        // option at all; the replay check below needs the difference.
        o.seedGiven = o.seedGiven || flag == "--seed";
        o.sceneGiven = o.sceneGiven || flag == "--scene";
        o.fpsGiven = o.fpsGiven || flag == "--fps";
    }
    if (o.replay) {
        // Names the first clash in this order, one per run. --data, --save-dir and --dump remain
        // allowed, as they do not change what is replayed.
        const char* clash = o.record       ? "--record"
                            : o.script     ? "--script"
                            : o.frames     ? "--frames"
                            : o.seedGiven  ? "--seed"
                            : o.sceneGiven ? "--scene"
                            : o.fpsGiven   ? "--fps"
                                           : nullptr;
        if (clash)
            return error = std::string("--replay takes its seed, start scene, frames and input from the "
                                       "recording; drop ") +
                           clash,
                   false;
    }
    return true;
}

int runHeadless(const Options& options, FrameDrawer* drawer) {
    // Created first, so that messages from the setup can be caught too, and before the Run that
    // refers to it.
    engine::LogCapture log;

    fs::path dataDir = options.dataDir;
    std::error_code ec;
    // The overloads with ec give false for a folder that cannot be examined, where the others
    // would throw.
    if (dataDir.empty())
        dataDir = fs::is_directory("data", ec) ? fs::path("data") : fs::path(FIELDOPS_DEFAULT_DATA_DIR);
    if (!fs::is_directory(dataDir / "scenes", ec))
        return badInput("no game data at " + dataDir.string() + " (expected a scenes/ folder; see --data)");
    engine::setDataDirectory(dataDir);

    std::vector<Step> steps;
    std::string error;
    // The script is parsed in full before the save folder is touched, so a mistake in its last
    // step is reported before anything has run.
    if (options.script && !parseScript(*options.script, steps, error)) return badInput(error);
    Recording recording;
    if (options.replay && !readRecording(*options.replay, recording, error))
        return badInput("--replay: " + error);
    if (options.replay && !checkRecordedSteps(recording, error))
        return badInput("--replay: " + options.replay->string() + ": " + error);

    // A replay starts from the recording's saved state; without --save-dir it plays in a folder of
    // its own, so the player's progress is never replaced by it.
    struct ScratchFolder {
        fs::path path;
        // Runs on every way out of the function. path stays empty unless a temporary folder was
        // made, so a folder given by --save-dir is not removed. As scratch is declared before
        // saveLock, the lock is released before the folder goes.
        ~ScratchFolder() {
            std::error_code ignored;
            if (!path.empty()) fs::remove_all(path, ignored);
        }
    } scratch;
    if (options.saveDir) {
        fs::create_directories(*options.saveDir, ec);
        if (!fs::is_directory(*options.saveDir, ec))
            return badInput("cannot use " + options.saveDir->string() + " as the save folder");
        engine::setPersistentDataFolder(*options.saveDir);
    } else if (options.replay) {
        std::string pattern = (fs::temp_directory_path(ec) / "fieldops-replay-XXXXXX").string();
        // mkdtemp writes the real name over the X's, so pattern names the new folder afterwards.
        // scratch.path is set only on success, which leaves nothing to remove after a failure.
        if (!mkdtemp(pattern.data())) return badInput("cannot make a save folder for the replay");
        scratch.path = pattern;
        engine::setPersistentDataFolder(scratch.path);
    }
    // Never two writers of one store; a run whose progress can be neither read nor kept is refused.
    auto saveLock = openSaveState(true, error);
    // saveLock stays alive until the function returns, so it outlasts the world that is created
    // below.
    if (!saveLock) return badInput(error);
    if (options.replay && !restoreStartPrefs(recording, error)) return badInput("--replay: " + error);
    const uint64_t seed = options.replay ? recording.seed : options.seed;
    const std::string scene = options.replay ? recording.scene : options.scene;
    if (options.record) {
        // The starting point is noted before the world exists: startPrefs taken any later could
        // already contain what the run itself changed, and a replay would start from the wrong
        // state.
        recording.seed = seed;
        recording.scene = scene;
        recording.startPrefs = engine::prefs().entries();
    }
    // Directly before the world is made, so that random numbers drawn while the scene loads are
    // part of the repeatable sequence as well.
    engine::rng().seed(seed);

    int result = Done;
    {
        // as_const selects the replaying constructor; without it the recording is not const and
        // the recording constructor would be chosen. The enclosing block makes sure that the Run
        // and its world are gone before the preferences are detached at the end.
        auto run = options.replay   ? std::make_unique<Run>(options, log, std::as_const(recording))
                   : options.record ? std::make_unique<Run>(options, log, recording)
                                    : std::make_unique<Run>(options, log);
        engine::World& world = run->world();
        engine::Resources::install(world);
        if (!world.sceneExists(scene)) {
            // From here on a failure sets result and does not return, so that control still
            // reaches the cleanup after the block.
            result = badInput("no scene \"" + scene + "\" in " + dataDir.string());
        } else if (!world.loadSceneNow(scene)) {
            result = badInput("the scene \"" + scene + "\" does not load (errors above)");
        }
        bool drawing = false;
        if (drawer && result == Done) {
            // Opened only once the scene has loaded, and before any frame, because stepThrough
            // replaces the loop and with it the count of frames run.
            if (drawer->open(world, error)) {
                run->stepThrough(drawer->host());
                drawing = true;
            } else {
                std::fprintf(stderr, "fieldops: %s\n", error.c_str());
                result = 1;
            }
        }
        // What the script does to the world at once goes on the recording for the next frame.
        auto recordAction = [&](const Step& s) {
            if (run->recorder()) run->recorder()->addAction(s.source);
        };

        auto outOfFrames = [&](const Step& s) {
            std::fprintf(stderr, "fieldops: %s: the run ended at --frames %lld before the script did\n",
                         s.where.c_str(), (long long)*options.frames);
            return TimedOut;
        };
        // Steps run in order until one of them moves result away from Done. A replay has none,
        // since --replay and --script exclude each other.
        for (size_t i = 0; result == Done && i < steps.size(); ++i) {
            const Step& s = steps[i];
            switch (s.kind) {
            case Step::WaitFrames:
            case Step::WaitSeconds: {
                // Both waits come down to a number of frames; 0 passes at once without stepping.
                int64_t n = s.kind == Step::WaitFrames ? s.frames : run->framesFor(s.seconds);
                for (int64_t f = 0; f < n && result == Done; ++f)
                    if (!run->step()) result = outOfFrames(s);
                break;
            }
            case Step::Until: {
                // The condition is tested before the timeout, so one that already holds costs no
                // frame. With 10 s at 60 frames a second there are up to 600 frames and 601 tests,
                // the last one after the final frame.
                int64_t limit = run->framesFor(s.timeout), waited = 0;
                while (result == Done && !run->condition(s)) {
                    if (waited >= limit) {
                        std::fprintf(stderr, "fieldops: %s: the condition did not hold within %g s\n",
                                     s.where.c_str(), s.timeout);
                        result = TimedOut;
                    } else if (!run->step()) {
                        result = outOfFrames(s);
                    }
                    ++waited;
                }
                break;
            }
            case Step::Call:
                // Recorded only after it has succeeded, so the recording does not contain a call
                // that was refused.
                if (!run->call(s, error))
                    result = badInput(s.where + ": " + error);
                else
                    recordAction(s);
                break;
            case Step::Play:
                // play has set result by itself when it returns false; only the message is added
                // here.
                if (!run->play(s, result))
                    std::fprintf(stderr, "fieldops: %s: %s within %g s\n", s.where.c_str(),
                                 s.goal == Bot::Goal::Shopped ? "the store visit did not end"
                                                              : "the level did not end",
                                 s.timeout);
                break;
            case Step::Dump:
                if (!run->writeDump(s.file, error)) result = badInput(s.where + ": " + error);
                break;
            case Step::Load:
                // As a level start does: the scene replaces the loaded ones at the end of the next frame.
                if (!run->world().sceneExists(s.text))
                    result = badInput(s.where + ": no scene \"" + s.text + "\"");
                else {
                    run->world().loadScene(s.text);
                    recordAction(s);
                }
                break;
            case Step::Click:
            case Step::Key:
            case Step::Axis:
                // Only clicks are added as actions. Keys and axes are device input, which the
                // recorder takes down with the frames, so adding them here would give them twice.
                if (!run->device(s, error))
                    result = badInput(s.where + ": " + error);
                else if (s.kind == Step::Click)
                    recordAction(s);
                break;
            }
        }
        if (result == Done && run->replayer()) {
            // No count is needed: the replaying host ends the loop, either when it is through or
            // with an error, which is checked next.
            while (run->step()) {
            }
            if (!run->replayer()->error().empty())
                result = badInput("--replay: " + options.replay->string() + ": " + run->replayer()->error());
        } else if (result == Done) {
            // --frames counts from the start, including the script's own: after a script of 100
            // frames, --frames 300 runs 200 more. A script without --frames ends where it stopped,
            // and with neither a single frame is run.
            int64_t total = options.frames ? *options.frames : (options.script ? run->framesRun() : 1);
            while (run->framesRun() < total && run->step()) {
            }
        }
        if (result == Done && run->replayer() && run->replayer()->partedAt()) {
            // Counted from 1, with 0 meaning that the replay did not part, hence the - 1 when
            // indexing the recorded frames.
            const size_t at = run->replayer()->partedAt();
            std::fprintf(
                stderr,
                "fieldops: the replay parted from the recording at frame %zu (state %s, recorded %s)\n", at,
                run->replayer()->partedHash().c_str(), recording.frames[at - 1].hash.c_str());
            result = Diverged;
        } else if (result == Done && run->replayer()) {
            // Also compared when no single frame differed: endHash was taken after the whole
            // recorded run, by the same hash().
            std::string hash = run->hash();
            if (hash != recording.endHash) {
                std::fprintf(stderr, "fieldops: the replay ended in state %s, the recording in %s\n",
                             hash.c_str(), recording.endHash.c_str());
                result = Diverged;
            } else {
                engine::Log::info("Replay ended in the recorded state " + hash);
            }
        }
        // Closed while the world still exists. A failure replaces result with 1, which is not
        // BadInput, so the recording and the dump below are still written.
        if (drawing && !drawer->close(world, result == Done, error)) {
            std::fprintf(stderr, "fieldops: %s\n", error.c_str());
            result = 1;
        }
        // A run that timed out is recorded as well, so that it can be replayed. The end hash must
        // be taken here, after the last frame.
        if (options.record && result != BadInput) {
            recording.endHash = run->hash();
            if (!writeRecording(*options.record, recording, error)) result = badInput("--record: " + error);
        }
        // Written after a timeout or a diverged replay too, when the state is of most interest,
        // but not after bad input.
        if (result != BadInput && options.dump && !run->writeDump(*options.dump, error))
            result = badInput("--dump: " + error);
    }
    // The world has been destroyed by now, while saveLock is still held until the return.
    engine::setPrefs(nullptr);
    return result;
}

} // namespace app
