// levelgen: turns a level's compact description (blocks, cover, lights, fog, the player's start,
// waves of enemies by kind, pickups) into its scene and its level-content template.
//
//   levelgen --out DATA_DIR DESCRIPTION.json...    writes scenes/NAME.json and resources/CONTENT.json
//   levelgen --check DATA_DIR DESCRIPTION.json...  exit 1 when a written file differs from the output
//
// Enemy kinds are data in the description: a kind names a template to spawn, or describes a
// stand-in target, so a level's mix changes by changing names.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

struct Bad {
    std::string why;
};

const Json& need(const Json& j, const char* key, const std::string& where) {
    if (!j.is_object() || !j.contains(key)) throw Bad{where + ": needs \"" + key + "\""};
    return j[key];
}

Json vec(const Json& v, size_t n, const std::string& where) {
    if (!v.is_array() || v.size() != n) throw Bad{where + ": expected " + std::to_string(n) + " numbers"};
    for (const Json& x : v)
        if (!x.is_number()) throw Bad{where + ": expected " + std::to_string(n) + " numbers"};
    return v;
}

Json color(const Json& v, const std::string& where) {
    Json c = vec(v, v.is_array() && v.size() == 4 ? 4 : 3, where);
    if (c.size() == 3) c.push_back(1);
    return c;
}

Json mesh(const char* shape, const Json& colour) {
    return {{"type", "MeshRenderer"}, {"fields", {{"shape", shape}, {"material", {{"color", colour}}}}}};
}

// A solid box standing on the ground at (x, z), or at the given height: the collider on the
// object, the picture on a scaled child, so the collider's size is the block's own.
Json block(const Json& b, const std::string& name, const std::string& where) {
    Json size = vec(need(b, "size", where), 3, where + ".size");
    Json at = need(b, "at", where);
    Json pos;
    if (at.is_array() && at.size() == 2)
        pos = {at[0], size[1].get<double>() / 2, at[1]};
    else
        pos = vec(at, 3, where + ".at");
    Json transform = {{"position", pos}};
    if (b.contains("yaw")) transform["rotation"] = {0, b["yaw"], 0};
    Json o = {{"name", name}, {"transform", transform}};
    o["components"] = Json::array({{{"type", "BoxCollider"}, {"fields", {{"size", size}}}}});
    o["children"] = Json::array(
        {{{"name", "Shape"},
          {"transform", {{"scale", size}}},
          {"components", Json::array({mesh("Box", color(need(b, "color", where), where + ".color"))})}}});
    return o;
}

Json standIn(const Json& kind, const std::string& name, Json pos, const std::string& where) {
    double h = kind.value("height", 2.0);
    pos[1] = pos[1].get<double>() + h / 2 + 0.5;
    Json colour = color(need(kind, "color", where), where + ".color");
    return {{"name", name},
            {"tag", "HitBox"},
            {"transform", {{"position", pos}}},
            {"components",
             Json::array({{{"type", "TestTarget"}, {"fields", {{"health", kind.value("health", 100)}}}},
                          {{"type", "BoxCollider"}, {"fields", {{"size", {1, h, 0.3}}}}}})},
            {"children",
             Json::array({{{"name", "Board"},
                           {"transform", {{"scale", {1, h, 0.2}}}},
                           {"components", Json::array({mesh("Box", colour)})}},
                          {{"name", "Post"},
                           {"transform", {{"position", {0, -h / 2 - 0.25, 0}}, {"scale", {0.15, 0.5, 0.15}}}},
                           {"components", Json::array({mesh("Box", Json{0.35, 0.3, 0.25, 1})})}}})}};
}

struct Output {
    fs::path scene, content;
    std::string sceneText, contentText;
};

Output build(const Json& d, const std::string& file) {
    Output out;
    std::string sceneName = need(d, "scene", file).get<std::string>();
    std::string contentName = need(d, "content", file).get<std::string>();
    out.scene = fs::path("scenes") / (sceneName + ".json");
    out.content = fs::path("resources") / (contentName + ".json");

    Json objects = Json::array();
    objects.push_back(
        {{"name", "GameController"}, {"components", Json::array({{{"type", "InGameController"}}})}});
    if (d.contains("render"))
        objects.push_back(
            {{"name", "RenderSettings"},
             {"components", Json::array({{{"type", "RenderSettings"}, {"fields", d["render"]}}})}});
    const Json& sun = need(d, "sun", file);
    objects.push_back(
        {{"name", "Sun"},
         {"transform", {{"rotation", vec(need(sun, "rotation", file + ".sun"), 3, file + ".sun.rotation")}}},
         {"components", Json::array({{{"type", "Light"},
                                      {"fields",
                                       {{"color", color(need(sun, "color", file + ".sun"), file)},
                                        {"intensity", need(sun, "intensity", file + ".sun")}}}}})}});
    const Json& ground = need(d, "ground", file);
    Json gsize = vec(need(ground, "size", file + ".ground"), 2, file + ".ground.size");
    objects.push_back(
        {{"name", "Ground"},
         {"transform", {{"scale", {gsize[0].get<double>() / 10, 1, gsize[1].get<double>() / 10}}}},
         {"components", Json::array({mesh("Plane", color(need(ground, "color", file + ".ground"), file)),
                                     {{"type", "BoxCollider"},
                                      {"fields", {{"size", {10, 0.1, 10}}, {"center", {0, -0.05, 0}}}}}})}});
    // Walls and buildings, then cover: low blocks a player crouches behind, named so.
    for (const char* group : {"blocks", "cover"}) {
        if (!d.contains(group)) continue;
        const Json& list = d[group];
        Json parent = {{"name", std::string(group) == "blocks" ? "Structures" : "Cover"},
                       {"children", Json::array()}};
        for (size_t i = 0; i < list.size(); ++i) {
            std::string where = file + "." + group + "[" + std::to_string(i) + "]";
            std::string name =
                list[i].value("name", std::string(group) == "blocks" ? "Block" + std::to_string(i)
                                                                     : "Cover" + std::to_string(i));
            parent["children"].push_back(block(list[i], name, where));
        }
        objects.push_back(std::move(parent));
    }
    if (d.contains("pickups"))
        for (size_t i = 0; i < d["pickups"].size(); ++i) {
            const Json& p = d["pickups"][i];
            std::string where = file + ".pickups[" + std::to_string(i) + "]";
            objects.push_back({{"template", need(p, "template", where)},
                               {"transform", {{"position", vec(need(p, "at", where), 3, where + ".at")}}}});
        }
    const Json& start = vec(need(d, "playerStart", file), 3, file + ".playerStart");
    objects.push_back({{"template", "Player/FPSPlayer"},
                       {"transform",
                        {{"position", {start[0], start[1].get<double>() + 0.92, start[2]}},
                         {"rotation", {0, d.value("playerYaw", 0.0), 0}}}}});
    objects.push_back({{"template", "PrefabUI/InGameUI"}});
    out.sceneText = Json{{"objects", objects}}.dump(2) + "\n";

    // The content: the player's start and one root per wave, whose children are its enemies.
    const Json& kinds = need(d, "enemyKinds", file);
    const Json& waves = need(d, "waves", file);
    if (!waves.is_array() || waves.empty()) throw Bad{file + ": \"waves\" is a list of at least one wave"};
    Json children = Json::array({{{"id", "playerStart"},
                                  {"name", "PlayerStart"},
                                  {"transform",
                                   {{"position", {start[0], start[1].get<double>() + 1, start[2]}},
                                    {"rotation", {0, d.value("playerYaw", 0.0), 0}}}}}});
    Json ids = Json::array(), next = Json::array();
    for (size_t w = 0; w < waves.size(); ++w) {
        std::string where = file + ".waves[" + std::to_string(w) + "]";
        const Json& enemies = need(waves[w], "enemies", where);
        if (!enemies.is_array() || enemies.empty()) throw Bad{where + ": a wave has at least one enemy"};
        Json wave = {{"id", "wave" + std::to_string(w)},
                     {"name", "Wave" + std::to_string(w)},
                     {"children", Json::array()}};
        for (size_t e = 0; e < enemies.size(); ++e) {
            std::string ew = where + ".enemies[" + std::to_string(e) + "]";
            std::string kindName = need(enemies[e], "kind", ew).get<std::string>();
            if (!kinds.contains(kindName)) throw Bad{ew + ": no enemy kind \"" + kindName + "\""};
            const Json& kind = kinds[kindName];
            Json at = vec(need(enemies[e], "at", ew), 2, ew + ".at");
            Json pos = {at[0], 0, at[1]};
            std::string name = kindName + std::to_string(w) + "_" + std::to_string(e);
            if (kind.contains("template"))
                wave["children"].push_back(
                    {{"template", kind["template"]}, {"name", name}, {"transform", {{"position", pos}}}});
            else
                wave["children"].push_back(standIn(kind, name, pos, file + ".enemyKinds." + kindName));
        }
        // The deaths that open the next wave: the whole wave unless the description says fewer.
        int opens = waves[w].value("opensAfter", int(enemies.size()));
        if (opens < 1 || opens > int(enemies.size()))
            throw Bad{where + ": opensAfter is 1 to the wave's size"};
        ids.push_back(wave["id"]);
        next.push_back(opens);
        children.push_back(std::move(wave));
    }
    Json content = {
        {"name", "LevelContent"},
        {"components",
         Json::array(
             {{{"type", "_LevelManager"},
               {"fields",
                {{"currentLevel", {{"playerPos", "playerStart"}, {"Enemies", ids}, {"nextWave", next}}}}}}})},
        {"children", children}};
    out.contentText = content.dump(2) + "\n";
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    fs::path tmp = p;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(tmp, p, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::string(argv[1]) != "--out" && std::string(argv[1]) != "--check")) {
        std::fprintf(stderr, "usage: levelgen --out|--check DATA_DIR DESCRIPTION.json...\n");
        return 2;
    }
    bool check = std::string(argv[1]) == "--check";
    fs::path data = argv[2];
    int result = 0;
    for (int i = 3; i < argc; ++i) {
        std::string file = argv[i];
        Json d = Json::parse(slurp(file), nullptr, false);
        if (d.is_discarded() || !d.is_object()) {
            std::fprintf(stderr, "levelgen: %s: not a JSON object\n", file.c_str());
            return 2;
        }
        Output o;
        try {
            o = build(d, fs::path(file).filename().string());
        } catch (const Bad& b) {
            std::fprintf(stderr, "levelgen: %s\n", b.why.c_str());
            return 2;
        } catch (const nlohmann::json::exception& e) {
            std::fprintf(stderr, "levelgen: %s: a value of the wrong kind (%s)\n", file.c_str(), e.what());
            return 2;
        }
        for (auto [rel, text] : {std::pair{o.scene, o.sceneText}, std::pair{o.content, o.contentText}}) {
            fs::path p = data / rel;
            if (check) {
                if (slurp(p) != text) {
                    std::fprintf(stderr, "levelgen: %s differs from %s's output (run levelgen --out)\n",
                                 p.string().c_str(), file.c_str());
                    result = 1;
                }
            } else if (!writeFile(p, text)) {
                std::fprintf(stderr, "levelgen: cannot write %s\n", p.string().c_str());
                return 1;
            }
        }
    }
    return result;
}
