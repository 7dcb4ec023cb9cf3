/*
 * Builds JSON for scene objects and animation clips and turns it into indented text. Obj gathers
 * one object's keys through setters that return the object itself, so calls chain, and part and
 * muzzlePoint assemble ready-made objects from them. makeClip samples a recipe's pose function at
 * even steps, regroups the poses into one number series per animated property, and writes each
 * series as a curve of keys. Floats pass through num on their way into the JSON, and emit does the
 * final layout.
 */
#include "Gen.h"

#include <cmath>
#include <sstream>

namespace modelgen {

// Rounds to four decimals in double, so float noise does not reach the text: 0.85f widens to about
// 0.85000002, scales to 8500.0002, rounds to 8500 and comes back as 0.85.
double num(float v) {
    double r = std::round(double(v) * 10000.0) / 10000.0;
    return r == 0 ? 0.0 : r; // no "-0"
}
J vec(Vector3 v) {
    return J::array({num(v.x), num(v.y), num(v.z)});
}
J col(Color c) {
    return J::array({num(c.r), num(c.g), num(c.b), num(c.a)});
}

Obj::Obj(const std::string& name) {
    j = J::object();
    j["name"] = name;
}
// Rebuilds the object so that id is inserted ahead of name and whatever else was set, wherever in
// the chain this is called.
Obj& Obj::id(const std::string& v) {
    J out = J::object();
    out["id"] = v;
    for (auto it = j.begin(); it != j.end(); ++it)
        out[it.key()] = it.value();
    j = std::move(out);
    return *this;
}
Obj& Obj::tag(const std::string& t) {
    j["tag"] = t;
    return *this;
}
Obj& Obj::at(Vector3 p) {
    j["transform"]["position"] = vec(p);
    return *this;
}
Obj& Obj::rot(Vector3 e) {
    j["transform"]["rotation"] = vec(e);
    return *this;
}
Obj& Obj::scale(Vector3 s) {
    j["transform"]["scale"] = vec(s);
    return *this;
}
// An empty id or empty fields leaves its key out altogether.
Obj& Obj::comp(const std::string& type, J fields, const std::string& cid) {
    J c = J::object();
    c["type"] = type;
    if (!cid.empty()) c["id"] = cid;
    if (!fields.empty()) c["fields"] = std::move(fields);
    j["components"].push_back(std::move(c));
    return *this;
}
// Stores a copy of the child's JSON, so finish the child first; later changes to it do not reach
// this parent.
Obj& Obj::add(const Obj& child) {
    j["children"].push_back(child.j);
    return *this;
}
Obj& Obj::mesh(const std::string& shape, Color c) {
    J m = J::object();
    m["shape"] = shape;
    m["material"]["color"] = col(c);
    return comp("MeshRenderer", m);
}

Obj part(const std::string& name, const std::string& shape, Vector3 center, Vector3 size, Color c,
         Vector3 euler) {
    Obj o(name);
    o.at(center);
    // A zero rotation is left out, while position and scale are written even at their defaults.
    if (euler.x != 0 || euler.y != 0 || euler.z != 0) o.rot(euler);
    o.scale(size);
    o.mesh(shape, c);
    return o;
}

namespace {

// One scalar channel over the whole clip, with one value per sampled pose. An empty component
// leaves that key out of the curve.
struct Series {
    std::string path, component, property;
    std::vector<float> values;
};

// Both tangents get the same slope, so the curve has no corner at the key.
J key(float t, float v, float slope) {
    J k = J::object();
    k["time"] = num(t);
    k["value"] = num(v);
    k["inTangent"] = num(slope);
    k["outTangent"] = num(slope);
    return k;
}

} // namespace

Obj muzzlePoint(Vector3 at) {
    Obj muzzle("Muzzle");
    muzzle.at(at);
    Obj flash("Flash");
    // Zero scale gives the flash no extent until something scales it up.
    flash.scale({0, 0, 0});
    J m = J::object();
    m["shape"] = "Sphere";
    m["material"]["color"] = col({1, 0.85f, 0.35f, 1});
    m["material"]["unlit"] = true;
    flash.comp("MeshRenderer", m);
    muzzle.add(flash);
    return muzzle;
}

// Takes n + 1 samples over n equal steps, both ends included: length 2 with 4 keys samples 0, 0.5,
// 1, 1.5 and 2. The first pose decides which curves exist. An entry that appears only in a later
// pose is ignored, and one missing from a later pose falls back to its first value.
J makeClip(const ClipRecipe& recipe) {
    int n = std::max(1, recipe.keys);
    std::vector<Pose> poses(size_t(n) + 1);
    for (int i = 0; i <= n; ++i)
        recipe.pose(recipe.length * float(i) / float(n), poses[size_t(i)]);
    if (recipe.loop) poses[size_t(n)] = poses[0]; // a loop ends where it starts
    std::vector<Series> series;
    const Pose& first = poses[0];
    auto pushVec = [&](const std::string& path, const char* prop, auto get) {
        for (int axis = 0; axis < 3; ++axis) {
            Series s{path, "", std::string(prop) + "." + "xyz" [axis], {}};
            for (const Pose& p : poses)
                s.values.push_back(get(p)[axis]);
            series.push_back(std::move(s));
        }
    };
    // Euler angles become quaternions here, giving four series per path.
    for (auto& [path, e] : first.euler) {
        Series parts[4];
        Quaternion prev = Quaternion::identity();
        bool havePrev = false;
        for (const Pose& p : poses) {
            auto it = p.euler.find(path);
            Quaternion q = Quaternion::euler(it != p.euler.end() ? it->second : e);
            // One hemisphere along the clip, so components interpolate the short way.
            if (havePrev && Quaternion::dot(q, prev) < 0) q = Quaternion(-q.x, -q.y, -q.z, -q.w);
            // Keeps q after any sign flip, so the next sample is compared with the values actually
            // stored.
            prev = q;
            havePrev = true;
            for (int c = 0; c < 4; ++c)
                parts[c].values.push_back(q[c]);
        }
        for (int c = 0; c < 4; ++c) {
            parts[c].path = path;
            parts[c].property = std::string("localRotation.") + "xyzw"[c];
            series.push_back(std::move(parts[c]));
        }
    }
    for (auto& [path, v] : first.position)
        pushVec(path, "localPosition", [&, path = path](const Pose& p) {
            auto it = p.position.find(path);
            return it != p.position.end() ? it->second : v;
        });
    for (auto& [path, v] : first.scale)
        pushVec(path, "localScale", [&, path = path](const Pose& p) {
            auto it = p.scale.find(path);
            return it != p.scale.end() ? it->second : v;
        });
    for (auto& [k, v] : first.fields) {
        Series s{std::get<0>(k), std::get<1>(k), std::get<2>(k), {}};
        for (const Pose& p : poses) {
            auto it = p.fields.find(k);
            s.values.push_back(it != p.fields.end() ? it->second : v);
        }
        series.push_back(std::move(s));
    }
    // Parameters become curves with an empty path on the Animator component.
    for (auto& [name, v] : first.parameters) {
        Series s{"", "Animator", name, {}};
        for (const Pose& p : poses) {
            auto it = p.parameters.find(name);
            s.values.push_back(it != p.parameters.end() ? it->second : v);
        }
        series.push_back(std::move(s));
    }

    J clip = J::object();
    clip["type"] = "AnimationClip";
    J& f = clip["fields"];
    f["length"] = num(recipe.length);
    f["loop"] = recipe.loop;
    f["curves"] = J::array();
    float dt = recipe.length / float(n);
    for (const Series& s : series) {
        J c = J::object();
        c["path"] = s.path;
        if (!s.component.empty()) c["component"] = s.component;
        c["property"] = s.property;
        J keys = J::array();
        bool constant = true;
        // The tolerance is finer than the 0.0001 step that num keeps. A series that stays this
        // close to its first value shrinks to a single flat key at time 0.
        for (float v : s.values)
            constant = constant && std::fabs(v - s.values[0]) < 1e-5f;
        if (constant) {
            keys.push_back(key(0, s.values[0], 0));
        } else {
            for (int i = 0; i <= n; ++i) {
                // Slopes from the neighbours (wrapping round a loop), flat at the ends of a clip that holds.
                float slope;
                // Central difference over two steps: with dt 0.25 and neighbours 0 and 1, the
                // slope is 1 / 0.5 = 2.
                if (i > 0 && i < n)
                    slope = (s.values[size_t(i + 1)] - s.values[size_t(i - 1)]) / (2 * dt);
                else if (recipe.loop)
                    slope = (s.values[1] - s.values[size_t(n - 1)]) / (2 * dt);
                else
                    slope = 0;
                keys.push_back(key(dt * float(i), s.values[size_t(i)], slope));
            }
        }
        c["curve"] = std::move(keys);
        f["curves"].push_back(std::move(c));
    }
    f["events"] = J::array();
    for (const ClipEvent& e : recipe.events) {
        J ev = J::object();
        ev["time"] = num(e.time);
        ev["function"] = e.function;
        f["events"].push_back(std::move(ev));
    }
    return clip;
}

namespace {

void emitTo(std::ostringstream& out, const J& j, int indent) {
    std::string flat = j.dump();
    // A value stays on one line if its text plus indent fits in 110 characters: at indent 4, 106
    // characters fit and 107 do not. The key and trailing comma are not counted. A long string or
    // number is written whole, since only objects and arrays can be split.
    if (flat.size() + size_t(indent) <= 110 || !(j.is_object() || j.is_array())) {
        out << flat;
        return;
    }
    std::string pad(size_t(indent + 2), ' ');
    bool obj = j.is_object();
    out << (obj ? "{\n" : "[\n");
    size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
        out << pad;
        // Dumping the key as a JSON string adds the quotes and escapes.
        if (obj) out << J(it.key()).dump() << ": ";
        emitTo(out, it.value(), indent + 2);
        if (i + 1 < j.size()) out << ",";
        out << "\n";
    }
    out << std::string(size_t(indent), ' ') << (obj ? "}" : "]");
}

} // namespace

std::string emit(const J& j) {
    std::ostringstream out;
    emitTo(out, j, 0);
    out << "\n";
    return out.str();
}

J condition(const std::string& parameter, const std::string& mode, float threshold) {
    J c{{"parameter", parameter}, {"mode", mode}};
    // If and IfNot carry no threshold, so the argument is ignored for them.
    if (mode != "If" && mode != "IfNot") c["threshold"] = num(threshold);
    return c;
}

J transition(const std::string& to, J conditions, float duration, float exitTime) {
    J t{{"to", to}};
    if (!conditions.empty()) t["conditions"] = std::move(conditions);
    // A negative exitTime means no exit time; 0 is a real value and is written.
    if (exitTime >= 0) {
        t["hasExitTime"] = true;
        t["exitTime"] = num(exitTime);
    }
    t["duration"] = num(duration);
    return t;
}

} // namespace modelgen
