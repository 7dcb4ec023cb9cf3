/*
 * Turns the JSON text of a touch layout into TouchPanel values and hands them to a TouchControls.
 * Small readers each check one kind of value and stop at the first fault by throwing, with a path
 * such as "layout.panels[1].buttons[0].key" built up on the way down; parseTouchLayout catches
 * that and turns it into a false return and a message. Panels are gathered in a local list and
 * moved out only at the end, so a refused layout changes nothing. loadTouchLayout adds the file
 * checks in front and swaps the controls' panels last. Checking that icons exist on disk is a
 * separate pass over parsed panels.
 */
#include "engine/input/TouchLayout.h"

#include "engine/input/InputDevice.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/data/DataFiles.h"
#include "engine/data/Json.h"
#include <set>
#include <sstream>

namespace engine {
namespace {

using nlohmann::json;

// Carries a finished message from any depth of the readers up to parseTouchLayout. It does not
// derive from std::exception, so a reader called outside that function's try block would need its
// own handler for it.
struct LayoutError {
    std::string message;
};

// Being noreturn, it lets the readers go straight on to use a value after a failed check without a
// return on that branch.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw LayoutError{where + ": " + what};
}

// Runs before the other reads of an object: it proves that j is an object, which the later lookups
// by field name depend on, and it turns a misspelt optional field into an error instead of a
// silently kept default. A new field must be added to the caller's list as well as read.
void checkKeys(const json& j, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) fail(where, "expected an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (const char* a : allowed)
            ok = ok || it.key() == a;
        if (!ok) fail(where, "unknown field '" + it.key() + "'");
    }
}

float number(const json& j, const std::string& where) {
    if (!j.is_number()) fail(where, "expected a number");
    double v = j.get<double>();
    // The bound is tested on the double, before narrowing, so the float conversion cannot
    // overflow. Both signs are covered: -1000000 passes and -1000001 is refused.
    if (!std::isfinite(v) || std::fabs(v) > 1e6) fail(where, "number out of range");
    return float(v);
}

std::string text(const json& j, const std::string& where) {
    if (!j.is_string()) fail(where, "expected a string");
    return j.get<std::string>();
}

bool boolean(const json& j, const std::string& where) {
    if (!j.is_boolean()) fail(where, "expected true or false");
    return j.get<bool>();
}

KeyCode key(const json& j, const std::string& where) {
    std::string name = text(j, where);
    std::optional<KeyCode> k = keyFromName(name);
    // The quoted name is cut to 64 bytes, so a huge string in the file cannot swell the message.
    if (!k) fail(where, "unknown key name '" + name.substr(0, 64) + "'");
    return *k;
}

std::string axisName(const json& j, const std::string& where) {
    std::string name = text(j, where);
    // An empty name is let through on purpose: it means no axis, and it is how a layout switches
    // off a look area's default axes.
    if (!name.empty() && rawAxisId(name) < 0) fail(where, "unknown axis name '" + name.substr(0, 64) + "'");
    return name;
}

ScreenRect area(const json& j, const std::string& where) {
    if (!j.is_array() || j.size() != 4) fail(where, "expected [x, y, width, height]");
    ScreenRect r{number(j[0], where), number(j[1], where), number(j[2], where), number(j[3], where)};
    // Only the size is limited in sign; x and y may lie outside 0..1, which puts part of a control
    // off the screen. A zero width or height is accepted.
    if (r.width < 0 || r.height < 0) fail(where, "negative size");
    return r;
}

// Calls f with each element and its own path, in file order. A missing field counts as an empty
// list, but a field that is present and not an array, null included, is an error.
template <class F>
void each(const json& parent, const char* field, const std::string& where, F f) {
    // Must come before the lookup: operator[] on a const json object requires the key to exist.
    if (!parent.contains(field)) return;
    const json& list = parent[field];
    if (!list.is_array()) fail(where + "." + field, "expected a list");
    for (size_t i = 0; i < list.size(); ++i)
        f(list[i], where + "." + field + "[" + std::to_string(i) + "]");
}

float channel(const json& j, const std::string& where) {
    float v = number(j, where);
    if (v < 0 || v > 1) fail(where, "a colour channel runs from 0 to 1");
    return v;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The colours scene data uses: "#RRGGBB", "#RRGGBBAA", [r, g, b] or [r, g, b, a] in 0..1.
Color colour(const json& j, const std::string& where) {
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        float c[4] = {0, 0, 0, 1};
        bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#';
        // Each step takes two digits, and i / 2 maps i = 1, 3, 5, 7 to channels 0 to 3. For
        // "#FF8000" that gives 1, 128 / 255 (about 0.502) and 0, with alpha left at 1. A wrong
        // length or a missing '#' skips the loop, and a bad digit ends it; both reach the failure
        // below.
        for (size_t i = 1; ok && i + 1 < s.size(); i += 2) {
            int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
            ok = hi >= 0 && lo >= 0;
            c[i / 2] = float(hi * 16 + lo) / 255.0f;
        }
        if (!ok) fail(where, "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
        return {c[0], c[1], c[2], c[3]};
    }
    if (!j.is_array() || (j.size() != 3 && j.size() != 4))
        fail(where, "expected a colour [r, g, b], [r, g, b, a] or \"#RRGGBB\"");
    return {channel(j[0], where), channel(j[1], where), channel(j[2], where),
            j.size() == 4 ? channel(j[3], where) : 1.0f};
}

constexpr size_t kMaxLabel = 16; // characters: a label has to fit on a thumb-sized button

// Fills in only the fields present, leaving the style's defaults for the rest. The shaped flag is
// true for buttons alone; for the other controls checkKeys has already refused a "shape" field.
void readStyle(const json& j, const std::string& where, bool shaped, TouchStyle& style) {
    if (j.contains("icon")) {
        style.icon = text(j["icon"], where + ".icon");
        if (!isSafeDataPath(style.icon))
            fail(where + ".icon",
                 "'" + style.icon.substr(0, 64) + "' is not a sprite path inside the assets folder");
    }
    if (j.contains("label")) {
        style.label = text(j["label"], where + ".label");
        size_t characters = 0;
        // The byte has to be unsigned: as a signed char, the bytes of a non-ASCII letter would be
        // negative and fail the control character test.
        for (unsigned char c : style.label) {
            if (c < 0x20 || c == 0x7f) fail(where + ".label", "a control character");
            // Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx).
            // "é" is the bytes C3 A9 and adds 1, so sixteen of them fit the limit although they
            // take 32 bytes.
            characters += (c & 0xC0) != 0x80; // the reader has checked the UTF-8
        }
        if (characters == 0) fail(where + ".label", "empty; leave the field out for none");
        if (characters > kMaxLabel)
            fail(where + ".label", "longer than " + std::to_string(kMaxLabel) + " characters");
    }
    if (j.contains("color")) style.color = colour(j["color"], where + ".color");
    if (shaped && j.contains("shape")) {
        std::string shape = text(j["shape"], where + ".shape");
        if (shape == "circle")
            style.shape = TouchStyle::Shape::Circle;
        else if (shape == "rounded")
            style.shape = TouchStyle::Shape::Rounded;
        else
            fail(where + ".shape", "expected \"circle\" or \"rounded\", got '" + shape.substr(0, 64) + "'");
    }
}

std::string required(const json& j, const char* field, const std::string& where) {
    if (!j.contains(field)) fail(where, std::string("missing '") + field + "'");
    return text(j[field], where + "." + field);
}

} // namespace

// Returns true and replaces out only when the whole text is accepted; otherwise out keeps its
// contents and error, which may be null, receives the first fault found.
bool parseTouchLayout(std::string_view source, std::vector<TouchPanel>& out, std::string* error) {
    try {
        // The engine's strict reader: a NUL byte, a number past a double or a key twice is refused
        // with its place, as in every data file.
        json doc;
        std::vector<LoadError> errors;
        if (!parseJson(source, "layout", doc, errors)) {
            // Relies on parseJson leaving at least one entry in errors whenever it returns false.
            if (error) *error = errors.front().text();
            return false;
        }
        checkKeys(doc, "layout", {"panels"});
        std::vector<TouchPanel> panels;
        std::set<std::string> names;
        // "panels" is itself optional, so an empty object is a valid layout with no panels.
        each(doc, "panels", "layout", [&](const json& p, const std::string& where) {
            checkKeys(p, where, {"name", "visible", "sticks", "lookAreas", "buttons"});
            TouchPanel panel;
            panel.name = required(p, "name", where);
            // Names must differ because addPanel replaces a panel of the same name: a second
            // "Move" would otherwise push out the first.
            if (!names.insert(panel.name).second) fail(where, "a second panel named '" + panel.name + "'");
            if (p.contains("visible")) panel.visible = boolean(p["visible"], where + ".visible");
            each(p, "sticks", where, [&](const json& s, const std::string& w) {
                checkKeys(s, w,
                          {"name", "area", "radius", "deadZone", "floating", "axisX", "axisY", "scaleX",
                           "scaleY", "keyUp", "keyDown", "keyLeft", "keyRight", "keyThreshold", "icon",
                           "label", "color"});
                // Fields absent from the file keep the member initialisers of TouchStick, so
                // changing a default there changes each layout that omits the field.
                TouchStick stick;
                stick.name = required(s, "name", w);
                if (!s.contains("area")) fail(w, "missing 'area'");
                stick.area = area(s["area"], w + ".area");
                if (s.contains("radius")) stick.radius = number(s["radius"], w + ".radius");
                if (s.contains("deadZone")) stick.deadZone = number(s["deadZone"], w + ".deadZone");
                if (s.contains("floating")) stick.floating = boolean(s["floating"], w + ".floating");
                if (s.contains("axisX")) stick.axisX = axisName(s["axisX"], w + ".axisX");
                if (s.contains("axisY")) stick.axisY = axisName(s["axisY"], w + ".axisY");
                if (s.contains("scaleX")) stick.scaleX = number(s["scaleX"], w + ".scaleX");
                if (s.contains("scaleY")) stick.scaleY = number(s["scaleY"], w + ".scaleY");
                if (s.contains("keyUp")) stick.keyUp = key(s["keyUp"], w + ".keyUp");
                if (s.contains("keyDown")) stick.keyDown = key(s["keyDown"], w + ".keyDown");
                if (s.contains("keyLeft")) stick.keyLeft = key(s["keyLeft"], w + ".keyLeft");
                if (s.contains("keyRight")) stick.keyRight = key(s["keyRight"], w + ".keyRight");
                if (s.contains("keyThreshold"))
                    stick.keyThreshold = number(s["keyThreshold"], w + ".keyThreshold");
                readStyle(s, w, false, stick.style);
                // Zero is refused too, since the radius is the stick's full travel.
                if (stick.radius <= 0) fail(w + ".radius", "must be above 0");
                panel.sticks.push_back(std::move(stick));
            });
            each(p, "lookAreas", where, [&](const json& l, const std::string& w) {
                checkKeys(l, w, {"name", "area", "axisX", "axisY", "sensitivity", "icon", "label", "color"});
                TouchLookArea look;
                look.name = required(l, "name", w);
                if (!l.contains("area")) fail(w, "missing 'area'");
                look.area = area(l["area"], w + ".area");
                if (l.contains("axisX")) look.axisX = axisName(l["axisX"], w + ".axisX");
                if (l.contains("axisY")) look.axisY = axisName(l["axisY"], w + ".axisY");
                if (l.contains("sensitivity"))
                    look.sensitivity = number(l["sensitivity"], w + ".sensitivity");
                readStyle(l, w, false, look.style);
                panel.lookAreas.push_back(std::move(look));
            });
            each(p, "buttons", where, [&](const json& b, const std::string& w) {
                checkKeys(b, w, {"name", "area", "key", "icon", "label", "color", "shape"});
                TouchButton button;
                button.name = required(b, "name", w);
                if (!b.contains("area")) fail(w, "missing 'area'");
                button.area = area(b["area"], w + ".area");
                if (b.contains("key")) button.key = key(b["key"], w + ".key");
                readStyle(b, w, true, button.style);
                panel.buttons.push_back(std::move(button));
            });
            panels.push_back(std::move(panel));
        });
        out = std::move(panels);
        return true;
    } catch (const LayoutError& e) {
        if (error) *error = e.message;
    } catch (const json::exception& e) {
        // Catches what the JSON library itself throws; such a message has no path to the control,
        // only the "layout" prefix.
        if (error) *error = std::string("layout: ") + e.what();
    }
    return false;
}

bool loadTouchLayout(const std::filesystem::path& file, TouchControls& controls, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        if (error) *error = file.string() + ": not a readable file";
        return false;
    }
    // Exactly 1 MiB (1048576 bytes) still passes. When the size cannot be read, ec is set and the
    // file is refused here as well. The size is tested before reading so that a huge file is never
    // pulled into memory.
    if (std::filesystem::file_size(file, ec) > (1u << 20) || ec) {
        if (error) *error = file.string() + ": larger than 1 MiB";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Copying through rdbuf() bypasses the stream's own state flags, so this test catches a file
    // that did not open. An empty file passes on to the parser as empty text.
    if (!in && !in.eof()) {
        if (error) *error = file.string() + ": cannot be read";
        return false;
    }
    std::vector<TouchPanel> panels;
    std::string why;
    if (!parseTouchLayout(ss.str(), panels, &why)) {
        if (error) *error = file.string() + ": " + why;
        return false;
    }
    // Reached only after the whole layout has parsed, so a failed load leaves the current panels
    // in place.
    controls.clear();
    for (TouchPanel& p : panels)
        controls.addPanel(std::move(p));
    return true;
}

// Collects every missing icon instead of stopping at the first. The indexes follow the vectors,
// which parseTouchLayout fills in file order, so for its result each line points at the matching
// place in the JSON.
std::vector<std::string> missingTouchIcons(const std::vector<TouchPanel>& panels,
                                           const std::filesystem::path& assetRoot) {
    std::vector<std::string> missing;
    auto check = [&](const TouchStyle& style, const std::string& where) {
        if (style.icon.empty()) return;
        std::error_code ec;
        std::filesystem::path file = assetRoot / style.icon;
        // With the error_code overload, a path that cannot be examined is reported as missing
        // rather than throwing. A directory of that name counts as missing too.
        if (!std::filesystem::is_regular_file(file, ec))
            missing.push_back(where + ".icon: no sprite '" + style.icon + "' (looked for " + file.string() +
                              ")");
    };
    for (size_t p = 0; p < panels.size(); ++p) {
        std::string where = "layout.panels[" + std::to_string(p) + "]";
        for (size_t i = 0; i < panels[p].sticks.size(); ++i)
            check(panels[p].sticks[i].style, where + ".sticks[" + std::to_string(i) + "]");
        for (size_t i = 0; i < panels[p].lookAreas.size(); ++i)
            check(panels[p].lookAreas[i].style, where + ".lookAreas[" + std::to_string(i) + "]");
        for (size_t i = 0; i < panels[p].buttons.size(); ++i)
            check(panels[p].buttons[i].style, where + ".buttons[" + std::to_string(i) + "]");
    }
    return missing;
}

} // namespace engine
