// The turntable scene: every model on a slowly turning stand, each playing all of its clips in turn.
#include "Models.h"

namespace modelgen {

// The list lives as long as the process and is handed out by reference: the model builders append
// to it and turntable() reads it. They have to run first, or the scene has no stands, and running
// them twice would double the entries.
std::vector<Showcase>& showcases() {
    static std::vector<Showcase> list;
    return list;
}

J showcaseController(const std::vector<std::pair<std::string, std::string>>& stateClips, float loops) {
    J states = J::array();
    for (size_t i = 0; i < stateClips.size(); ++i) {
        const auto& [name, clip] = stateClips[i];
        // The modulo closes the ring: with two clips, state 1 leads to (1 + 1) % 2 = 0. A lone
        // clip leads to itself, and an empty list never gets here, so there is no division by
        // zero.
        const std::string& next = stateClips[(i + 1) % stateClips.size()].first;
        J t{{"to", next}, {"hasExitTime", true}, {"exitTime", num(loops)}, {"duration", num(0.25f)}};
        states.push_back(J{{"name", name}, {"clip", clip}, {"transitions", J::array({t})}});
    }
    J ctrl{{"type", "AnimatorController"}};
    ctrl["fields"] =
        J{{"parameters", J::array()}, {"layers", J::array({J{{"name", "Base"}, {"states", states}}})}};
    return ctrl;
}

// Parses a model once and returns a reference into the cache, which stays valid because a std::map
// does not move its nodes. The model must be in files before the first request; a later rewrite of
// that file is not seen.
const J& templateOf(const Files& files, const std::string& path) {
    static std::map<std::string, J> parsed;
    auto it = parsed.find(path);
    if (it == parsed.end())
        it = parsed.emplace(path, J::parse(files.at("resources/" + path + ".json"))).first;
    return it->second;
}

void turntable(Files& out) {
    // The spin of every stand: one turn in 20 s.
    ClipRecipe spin;
    spin.length = 20;
    spin.keys = 16;
    // At 5 s the angle is 360 * 5 / 20 = 90 degrees, and at 20 s it is 360, the same facing as at
    // 0, so the clip's end meets its start. The key has to match the Pivot child of the stands
    // below.
    spin.pose = [](float t, Pose& p) { p.euler["Pivot"] = {0, 360 * t / 20, 0}; };
    out["assets/anim/Showcase/Spin.json"] = emit(makeClip(spin));
    J spinCtrl{{"type", "AnimatorController"}};
    spinCtrl["fields"] =
        J{{"parameters", J::array()},
          {"layers",
           J::array({J{{"name", "Base"},
                       {"states", J::array({J{{"name", "Spin"}, {"clip", "anim/Showcase/Spin"}}})}}})}};
    out["assets/anim/Showcase/SpinController.json"] = emit(spinCtrl);

    J scene = J::object();
    J& objects = scene["objects"];
    Obj camera("Main Camera");
    camera.tag("MainCamera").at({0, 4.2f, -11.5f}).rot({16, 0, 0});
    camera.comp("Camera", J{{"fieldOfView", 55},
                            {"farClipPlane", 200},
                            {"backgroundColor", col({0.55f, 0.68f, 0.82f, 1})},
                            {"clearFlags", "Skybox"}});
    objects.push_back(camera.j);
    Obj sun("Sun");
    sun.rot({50, -35, 0}).comp("Light", J{{"intensity", 1.1}});
    objects.push_back(sun.j);
    // The sky, and fog that hides the ground's far edge in its horizon colour.
    Obj sky("Sky");
    // The fog is full at 140, inside the camera's far plane at 200, so things fade out before they
    // are cut off.
    sky.comp("RenderSettings", J{{"fog", true},
                                 {"fogMode", "Linear"},
                                 {"fogColor", col({0.66f, 0.74f, 0.82f, 1})},
                                 {"fogStartDistance", 40},
                                 {"fogEndDistance", 140},
                                 {"skyZenithColor", col({0.3f, 0.48f, 0.76f, 1})},
                                 {"skyHorizonColor", col({0.66f, 0.74f, 0.82f, 1})},
                                 {"skyGroundColor", col({0.4f, 0.39f, 0.36f, 1})}});
    objects.push_back(sky.j);
    Obj ground("Ground");
    ground.at({0, 0, 3}).scale({30, 1, 30}).mesh("Plane", {0.42f, 0.47f, 0.36f, 1});
    objects.push_back(ground.j);

    for (const Showcase& s : showcases()) {
        // A copy of the model playing its showcase controller.
        J model = templateOf(out, s.model);
        for (auto& c : model["components"])
            if (c["type"] == "Animator") c["fields"]["controller"] = s.controller;
        std::string name = model["name"].get<std::string>();
        std::string copyPath = "Models/Showcase/" + name;
        out["resources/" + copyPath + ".json"] = emit(model);

        Obj stand("Stand " + name);
        stand.at(s.at);
        stand.comp("Animator", J{{"controller", "anim/Showcase/SpinController"}});
        // Raised models stand on a post that stops short of them.
        float top = s.at.y - 0.5f * s.scale;
        if (s.at.y > 0.5f)
            stand.add(part("Post", "Cylinder", {0, -s.at.y + top * 0.5f, 0}, {0.08f, top * 0.5f, 0.08f},
                           {0.3f, 0.3f, 0.3f, 1}));
        else
            stand.add(part("Plate", "Cylinder", {0, 0.01f, 0}, {1.6f * s.scale, 0.01f, 1.6f * s.scale},
                           {0.3f, 0.3f, 0.32f, 1}));
        Obj pivot("Pivot");
        // The scale sits on the pivot, not on the stand, so the post keeps its own thickness and
        // the plate applies the scale itself.
        pivot.scale({s.scale, s.scale, s.scale});
        J instance{{"template", copyPath}};
        pivot.j["children"].push_back(instance);
        stand.add(pivot);
        objects.push_back(stand.j);
    }
    out["scenes/Turntable.json"] = emit(scene);
}

} // namespace modelgen
