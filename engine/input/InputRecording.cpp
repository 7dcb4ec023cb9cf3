/*
 * Converts recorded input events to and from JSON arrays and replays them on a device. One table
 * gives each event kind a JSON name and a shape string; the writer and the reader both walk that
 * string, so they agree on the order of values. Replay is separate: applyInputEvent switches on
 * the kind and unpacks the shared fields into the matching feeding call. A new kind therefore
 * needs a table row and a case in that switch.
 */
#include "engine/input/InputRecording.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/core/Numbers.h"

#include "engine/input/InputDevice.h"
#include "engine/input/KeyCode.h"

namespace engine {
namespace {

// The letters of shape name InputEvent fields in the order they follow the name: "axyb" for
// touch_up gives ["touch_up", finger, x, y, canceled].
struct KindInfo {
    InputEvent::Kind kind;
    const char* name;
    // What follows the name in the JSON array: 'a' and 'b' integers, 'x'..'w' floats, 't' text,
    // 'g' the gyroscope's seventeen numbers.
    const char* shape;
};

// Rows are found by searching on kind or name, so their order is free, but renaming one or
// reordering its shape makes saved tapes unreadable or misread.
constexpr KindInfo kKinds[] = {
    {InputEvent::Key, "key", "ab"},
    {InputEvent::ControllerButton, "controller_button", "abx"},
    {InputEvent::ReleaseController, "release_controller", "a"},
    {InputEvent::Axis, "axis", "ax"},
    {InputEvent::MouseMove, "mouse_move", "xy"},
    {InputEvent::MouseWheel, "mouse_wheel", "x"},
    {InputEvent::MousePosition, "mouse_position", "xy"},
    {InputEvent::MousePresent, "mouse_present", "b"},
    {InputEvent::TouchDown, "touch_down", "axy"},
    {InputEvent::TouchMove, "touch_move", "axy"},
    {InputEvent::TouchUp, "touch_up", "axyb"},
    {InputEvent::ReleaseAll, "release_all", ""},
    {InputEvent::ScreenSize, "screen_size", "xy"},
    {InputEvent::Acceleration, "acceleration", "xyzw"},
    {InputEvent::Orientation, "orientation", "a"},
    {InputEvent::Text, "text", "t"},
    {InputEvent::Composition, "composition", "t"},
    {InputEvent::TouchSupported, "touch_supported", "b"},
    {InputEvent::JoystickName, "joystick_name", "at"},
    {InputEvent::Gyro, "gyro", "g"},
};

// Null for a kind without a row; inputEventToJson then returns an empty array, which
// inputEventFromJson refuses.
const KindInfo* infoOf(InputEvent::Kind kind) {
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// JSON has no literal for non-finite values, so they travel as strings that readFloat turns back.
// NaN is tested first because it compares false with 0 and would otherwise come out as
// "-Infinity".
Json number(float v) {
    if (std::isfinite(v)) return shortFloatNumber(v);
    return std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity";
}

bool readFloat(const Json& j, float& out) {
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s == "NaN")
            out = NAN;
        else if (s == "Infinity")
            out = INFINITY;
        else if (s == "-Infinity")
            out = -INFINITY;
        else
            return false;
        return true;
    }
    if (!j.is_number()) return false;
    double d = j.get<double>();
    // The range is checked while the value is still a double: 1e39 is finite there but does not
    // fit a float, and narrowing it would be undefined.
    if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX)) return false;
    out = float(d);
    return true;
}

// Takes only numbers stored as integers, so 1.0 is refused. The bounds are tested in 64 bits
// before narrowing, so 2147483648 is rejected and does not wrap.
bool readInt(const Json& j, int& out) {
    if (!j.is_number_integer()) return false;
    int64_t v = j.get<int64_t>();
    if (v < -2147483647LL || v > 2147483647LL) return false;
    out = int(v);
    return true;
}

// Maps an index from 0 to 16 to a field, giving the writer and the reader one shared order. i is
// not checked, and kGyroFloats has to match the length of this list.
float* gyroField(GyroReading& g, int i) {
    float* fields[] = {&g.attitude.x,
                       &g.attitude.y,
                       &g.attitude.z,
                       &g.attitude.w,
                       &g.gravity.x,
                       &g.gravity.y,
                       &g.gravity.z,
                       &g.rotationRate.x,
                       &g.rotationRate.y,
                       &g.rotationRate.z,
                       &g.rotationRateUnbiased.x,
                       &g.rotationRateUnbiased.y,
                       &g.rotationRateUnbiased.z,
                       &g.userAcceleration.x,
                       &g.userAcceleration.y,
                       &g.userAcceleration.z,
                       &g.updateInterval};
    return fields[i];
}
constexpr int kGyroFloats = 17;

} // namespace

// Goes through text because widening directly would expose the float's rounding: 0.1f cast to
// double prints as 0.10000000149011612, while parsing its short text gives 0.1.
double shortFloatNumber(float v) {
    return std::strtod(floatToString(v).c_str(), nullptr);
}

// The a, b and x to w fields mean something different for each kind, as listed at
// InputEvent::Kind. Flags count any non-zero value as true.
void applyInputEvent(InputDevice& d, const InputEvent& e) {
    switch (e.kind) {
    case InputEvent::Key:
        d.setKey(KeyCode(e.a), e.b != 0);
        break;
    case InputEvent::ControllerButton:
        d.setControllerButton(e.a, e.b, e.x != 0);
        break;
    case InputEvent::ReleaseController:
        d.releaseController(e.a);
        break;
    case InputEvent::Axis:
        d.setAxis(e.a, e.x);
        break;
    case InputEvent::MouseMove:
        d.addMouseMovement({e.x, e.y});
        break;
    case InputEvent::MouseWheel:
        d.addMouseWheel(e.x);
        break;
    case InputEvent::MousePosition:
        d.setMousePosition({e.x, e.y});
        break;
    case InputEvent::MousePresent:
        d.setMousePresent(e.b != 0);
        break;
    case InputEvent::TouchDown:
        d.touchDown(e.a, {e.x, e.y});
        break;
    case InputEvent::TouchMove:
        d.touchMove(e.a, {e.x, e.y});
        break;
    case InputEvent::TouchUp:
        d.touchUp(e.a, {e.x, e.y}, e.b != 0);
        break;
    case InputEvent::ReleaseAll:
        d.releaseAll();
        break;
    case InputEvent::ScreenSize:
        d.setScreenSize({e.x, e.y});
        break;
    case InputEvent::Acceleration:
        d.addAccelerationEvent({e.x, e.y, e.z}, e.w);
        break;
    case InputEvent::Orientation:
        d.setDeviceOrientation(DeviceOrientation(e.a));
        break;
    case InputEvent::Text:
        d.addTextInput(e.text);
        break;
    case InputEvent::Composition:
        d.setComposition(e.text);
        break;
    case InputEvent::TouchSupported:
        d.setTouchSupported(e.b != 0);
        break;
    case InputEvent::JoystickName:
        d.setJoystickName(e.a, e.text);
        break;
    case InputEvent::Gyro:
        d.setGyro(e.gyro);
        break;
    }
}

Json inputEventToJson(const InputEvent& e) {
    const KindInfo* info = infoOf(e.kind);
    Json out = Json::array();
    if (!info) return out;
    out.push_back(info->name);
    for (const char* c = info->shape; *c; ++c) {
        switch (*c) {
        case 'a':
            out.push_back(e.a);
            break;
        case 'b':
            out.push_back(e.b);
            break;
        case 'x':
            out.push_back(number(e.x));
            break;
        case 'y':
            out.push_back(number(e.y));
            break;
        case 'z':
            out.push_back(number(e.z));
            break;
        case 'w':
            out.push_back(number(e.w));
            break;
        case 't':
            out.push_back(e.text);
            break;
        case 'g': {
            out.push_back(e.gyro.enabled ? 1 : 0);
            // gyroField hands out pointers to non-const fields, so it needs a local copy of the
            // event's reading.
            GyroReading g = e.gyro;
            for (int i = 0; i < kGyroFloats; ++i)
                out.push_back(number(*gyroField(g, i)));
            break;
        }
        }
    }
    return out;
}

// Checks the kind, then the length, then each value in shape order. The result is built in a local
// event, so out changes only on success; error is written only on failure.
bool inputEventFromJson(const Json& j, InputEvent& out, std::string& error) {
    if (!j.is_array() || j.empty() || !j[0].is_string())
        return error = "an input event is an array that starts with its kind", false;
    const std::string& name = j[0].get_ref<const std::string&>();
    const KindInfo* info = nullptr;
    for (const KindInfo& k : kKinds)
        if (name == k.name) info = &k;
    if (!info) return error = "unknown input event \"" + name.substr(0, 64) + "\"", false;
    // Counts the name plus one element per letter, except that 'g' stands for a flag and 17
    // floats: 19 elements for gyro, 5 for touch_up. The exact match below keeps every later j[i]
    // inside the array.
    size_t want = 1;
    for (const char* c = info->shape; *c; ++c)
        want += *c == 'g' ? 1 + kGyroFloats : 1;
    if (j.size() != want)
        return error = "the input event \"" + name + "\" has " + std::to_string(want - 1) + " values", false;
    InputEvent e;
    e.kind = info->kind;
    size_t i = 1;
    // Captures i by reference, so the message gives the position reached when it is called:
    // ["key", 32, "x"] reports value 2.
    auto bad = [&](const char* what) {
        error = "the input event \"" + name + "\": value " + std::to_string(i) + " is not " + what;
        return false;
    };
    for (const char* c = info->shape; *c; ++c, ++i) {
        switch (*c) {
        case 'a':
            if (!readInt(j[i], e.a)) return bad("a whole number");
            break;
        case 'b':
            if (!readInt(j[i], e.b)) return bad("a whole number");
            break;
        case 'x':
            if (!readFloat(j[i], e.x)) return bad("a number");
            break;
        case 'y':
            if (!readFloat(j[i], e.y)) return bad("a number");
            break;
        case 'z':
            if (!readFloat(j[i], e.z)) return bad("a number");
            break;
        case 'w':
            if (!readFloat(j[i], e.w)) return bad("a number");
            break;
        case 't':
            if (!j[i].is_string()) return bad("a string");
            e.text = j[i].get<std::string>();
            break;
        case 'g': {
            int enabled = 0;
            if (!readInt(j[i], enabled)) return bad("a whole number");
            e.gyro.enabled = enabled != 0;
            for (int g = 0; g < kGyroFloats; ++g) {
                // Steps i along with the floats: the flag is at 1 and the floats at 2 to 18. The
                // outer loop's ++i then moves past the last one.
                ++i;
                if (!readFloat(j[i], *gyroField(e.gyro, g))) return bad("a number");
            }
            break;
        }
        }
    }
    // applyInputEvent casts a straight to DeviceOrientation, so a number outside the enum has to
    // be stopped here.
    if (e.kind == InputEvent::Orientation && (e.a < 0 || e.a > int(DeviceOrientation::FaceDown)))
        return error = "the input event \"orientation\" names no orientation", false;
    out = std::move(e);
    return true;
}

} // namespace engine
