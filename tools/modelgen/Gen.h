#pragma once
// Building blocks of the model generator: objects of shapes, and clips sampled from pose functions.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Math.h"

namespace modelgen {

using J = nlohmann::ordered_json;
using engine::Color;
using engine::Quaternion;
using engine::Vector3;

// Numbers are kept to 4 decimals so that files are short and the same on every machine.
double num(float v);
J vec(Vector3 v);
J col(Color c);

// An object of a template or scene.
struct Obj {
    J j;
    explicit Obj(const std::string& name);
    Obj& id(const std::string& id);
    Obj& tag(const std::string& tag);
    Obj& at(Vector3 p);
    Obj& rot(Vector3 euler);
    Obj& scale(Vector3 s);
    Obj& comp(const std::string& type, J fields = J::object(), const std::string& id = "");
    Obj& add(const Obj& child);
    Obj& mesh(const std::string& shape, Color c); // a MeshRenderer on this object
};

// A child object drawing a shape of size `size` centred at `center` (scaled, so it has no children).
Obj part(const std::string& name, const std::string& shape, Vector3 center, Vector3 size, Color c,
         Vector3 euler = {});

// One sampled moment of a clip: local values by child path, float fields, parameters.
struct Pose {
    std::map<std::string, Vector3> euler; // local rotation, degrees
    std::map<std::string, Vector3> position;
    std::map<std::string, Vector3> scale;
    // (path, component, property) -> value
    std::map<std::tuple<std::string, std::string, std::string>, float> fields;
    std::map<std::string, float> parameters;
};

struct ClipEvent {
    float time;
    std::string function;
};

struct ClipRecipe {
    float length = 1;
    bool loop = true;
    int keys = 8; // intervals sampled over the length
    std::function<void(float t, Pose&)> pose;
    std::vector<ClipEvent> events;
};

// The muzzle point of a gun, holding its flash: an unlit sphere kept at scale 0 until a fire clip
// grows it.
Obj muzzlePoint(Vector3 at);

J makeClip(const ClipRecipe& recipe);

// Writes JSON with objects and long arrays spread over lines and short ones inline.
std::string emit(const J& j);

// Animator controller pieces: a transition's condition (thresholds only for number modes) and a
// transition with an optional exit time.
J condition(const std::string& parameter, const std::string& mode, float threshold = 0);
J transition(const std::string& to, J conditions, float duration = 0.2f, float exitTime = -1);

} // namespace modelgen
