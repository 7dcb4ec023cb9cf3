// levelgen: turns a level's compact description into its scene and its level-content template.
// The description holds the ground, blocks and cover (by position, size and surface), lamps, the
// sun, fog and sky, the player's start, pickups, enemy kinds (templates with tuned fields), patrol
// routes, and waves of enemies and spawners; cover points for the squad are laid around the cover.
//
//   levelgen --out DATA_DIR DESCRIPTION.json...    writes scenes/NAME.json and resources/CONTENT.json
//   levelgen --check DATA_DIR DESCRIPTION.json...  exit 1 when a written file differs from the output
//
// The enemy templates are read from DATA_DIR, so a patrol or a squad asked of a kind that cannot
// take it is refused here, with the place in the description.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Thrown by the checks below with a message that begins with the place in the description, such as
// "yard.json.waves[0]". main catches it, prints it and exits with 2, so a check can stop from any
// depth without passing results back up.
struct Bad {
    std::string why;
};

// A file that cannot be opened gives an empty string, not an error. Callers rely on that: an empty
// description fails to parse, and an absent output never equals the generated text. Binary mode
// keeps line endings as they are, so the comparison in main is byte for byte.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns a reference into j, so j has to outlive the result. The contains test comes first
// because the const operator[] of the JSON library must not be given a key that is absent.
const Json& need(const Json& j, const char* key, const std::string& where) {
    if (!j.is_object() || !j.contains(key)) throw Bad{where + ": needs \"" + key + "\""};
    return j[key];
}

// Checks both the length and the type of each element, which lets callers index the result and
// call get<double>() without tests of their own. The result is a copy, so it can be stored or
// changed apart from the description.
Json vec(const Json& v, size_t n, const std::string& where) {
    if (!v.is_array() || v.size() != n) throw Bad{where + ": expected " + std::to_string(n) + " numbers"};
    for (const Json& x : v)
        if (!x.is_number()) throw Bad{where + ": expected " + std::to_string(n) + " numbers"};
    return v;
}

// Only an absent key gives the fallback. A key that is there with another type is refused, so a
// number typed as a string is reported instead of being replaced quietly.
double num(const Json& j, const char* key, double fallback, const std::string& where) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_number()) throw Bad{where + "." + key + ": expected a number"};
    return j[key].get<double>();
}

// Takes three or four numbers and gives four: [1, 0.5, 0] becomes [1, 0.5, 0, 1]. A list of any
// other length is checked against 3, so the message asks for three numbers.
Json color(const Json& v, const std::string& where) {
    Json c = vec(v, v.is_array() && v.size() == 4 ? 4 : 3, where);
    if (c.size() == 3) c.push_back(1);
    return c;
}

// Two decimals keep the written files short and stable.
double tidy(double v) {
    double r = std::round(v * 100) / 100;
    // Small negative values round to negative zero, which would be written as "-0.0". For -0.001
    // the comparison with 0 holds and plain 0 is returned.
    return r == 0 ? 0 : r;
}

// Relative to the data folder, and used for looking textures up. The material itself stores the
// path without the leading "assets/", as "textures/NAME.png".
const char* kSurfaceFolder = "assets/textures";

// Translates one description. build() does all the work and throws on the first problem; the
// public texts and paths have meaning only after it has returned. An object is built once: the
// lists below are appended to and never cleared, so a second build() would repeat routes and cover
// points.
class Level {
public:
    Level(const Json& d, std::string file, fs::path data)
        : d(d), file(std::move(file)), data(std::move(data)) {}

    std::string sceneText, contentText;
    // Both are relative to the data folder; main puts the folder in front.
    fs::path scenePath, contentPath;

    // The order matters. facing() reads the start position, and buildContent() looks up kinds and
    // routes, so these three are filled before it runs. The texts are set last, once every check
    // has passed.
    void build() {
        std::string sceneName = need(d, "scene", file).get<std::string>();
        std::string contentName = need(d, "content", file).get<std::string>();
        scenePath = fs::path("scenes") / (sceneName + ".json");
        contentPath = fs::path("resources") / (contentName + ".json");
        start = vec(need(d, "playerStart", file), 3, file + ".playerStart");
        readKinds();
        readPatrols();
        Json content = buildContent();
        Json scene = buildScene(contentName);
        // The JSON type keeps keys in the order they were inserted, so the same description gives
        // the same text each time. The --check mode depends on this, and moving a key in the code
        // below changes every written file.
        sceneText = Json{{"objects", scene}}.dump(2) + "\n";
        contentText = content.dump(2) + "\n";
    }

private:
    // What the level needs to know of an enemy kind, gathered from its template by readKinds() and
    // then only read while the waves are built.
    struct Kind {
        std::string templ;
        Json tune = Json::object(); // component type -> fields
        // squad means the template's root has a SquadAgent, which patrols and squads require.
        // captain comes from that component's isCaptain field unless the tuning sets it.
        bool squad = false, captain = false;
        bool counted = false; // its death reaches the level's kill count
    };

    // A reference, not a copy: the parsed description must live as long as this object. In main
    // both are locals of the same loop pass.
    const Json& d;
    // The description's file name without its folder, used as the start of error messages.
    std::string file;
    fs::path data;
    Json start;
    std::map<std::string, Kind> kinds;
    std::map<std::string, Json> routes; // route name -> ids of its points
    // The same points as in routes, but as objects to be placed in the content template. The two
    // must agree on ids, since enemies refer to points by id.
    Json routeObjects = Json::array();
    Json coverPoints = Json::array(); // objects
    // The ids of coverPoints in the same order. addCoverPoint() extends both together, and the
    // squad controller in the scene is given this list.
    Json coverIds = Json::array();

    // A surface names a texture of the data folder (and its relief map, when there is one).
    Json material(const Json& b, const std::string& where, double u, double v) {
        // u and v are the size in metres of the face to be covered and serve only to work out the
        // tiling. Without a surface the material is just its colour, and the tile size and
        // specular value of the description are not read.
        Json m = {{"color", color(need(b, "color", where), where + ".color")}};
        if (!b.contains("surface")) return m;
        if (!b["surface"].is_string()) throw Bad{where + ".surface: expected a texture name"};
        std::string s = b["surface"].get<std::string>();
        // Refusing slashes and dots keeps the name to a single file directly in the texture
        // folder. The extension is added here, so "brick.png" is refused while "brick" is looked
        // up as brick.png.
        if (s.empty() || s.find_first_of("/\\.") != std::string::npos ||
            !fs::is_regular_file(data / kSurfaceFolder / (s + ".png")))
            throw Bad{where + ".surface: no texture \"" + s + "\" in " + kSurfaceFolder};
        double metres = num(b, "tileMetres", 2, where);
        if (metres <= 0) throw Bad{where + ".tileMetres: must be above 0"};
        m["texture"] = "textures/" + s + ".png";
        // Repeats are whole numbers so that the texture ends at the edge of the face, and at least
        // 1 so that small pieces still show it. A face 9 by 3 metres with 2-metre tiles gives 4.5
        // and 1.5, rounded to 5 and 2.
        m["tiling"] = {std::max(1.0, std::round(u / metres)), std::max(1.0, std::round(v / metres))};
        if (fs::is_regular_file(data / kSurfaceFolder / (s + "_n.png"))) {
            m["normalMap"] = "textures/" + s + "_n.png";
            m["normalStrength"] = 0.5;
        }
        m["specular"] = num(b, "specular", 0.1, where);
        return m;
    }

    static Json mesh(const char* shape, Json material) {
        return {{"type", "MeshRenderer"}, {"fields", {{"shape", shape}, {"material", std::move(material)}}}};
    }

    // A solid box standing on the ground at (x, z), or at the given height: the collider on the
    // object, the picture on a scaled child, so the collider's size is the block's own.
    Json block(const Json& b, const std::string& name, const std::string& where) {
        Json size = vec(need(b, "size", where), 3, where + ".size");
        // Half the height is the lift, because the position is the centre of the box. Size [4, 2,
        // 1] at [10, 5] gives [10, 1, 5], with the underside at height 0. With three numbers in
        // "at", the height given is that of the centre.
        Json pos = position(need(b, "at", where), size[1].get<double>() / 2, where + ".at");
        Json transform = {{"position", pos}};
        if (b.contains("yaw")) transform["rotation"] = {0, b["yaw"], 0};
        double sx = size[0].get<double>(), sy = size[1].get<double>(), sz = size[2].get<double>();
        Json o = {{"name", name}, {"transform", transform}};
        o["components"] = Json::array({{{"type", "BoxCollider"}, {"fields", {{"size", size}}}}});
        // The longer horizontal side and the height set the tiling for the whole box: size [1, 3,
        // 8] is tiled as a face of 8 by 3 metres.
        o["children"] = Json::array(
            {{{"name", "Shape"},
              {"transform", {{"scale", size}}},
              {"components", Json::array({mesh("Box", material(b, where, std::max(sx, sz), sy))})}}});
        return o;
    }

    // [x, z] stands on the ground (lifted by `lift`), [x, y, z] is where it says.
    static Json position(const Json& at, double lift, const std::string& where) {
        if (at.is_array() && at.size() == 2) {
            // The length is known here; the call is for its check that both entries are numbers. A
            // value that is not a list of two falls through to the check for three.
            vec(at, 2, where);
            return {at[0], lift, at[1]};
        }
        return vec(at, 3, where);
    }

    // Where a squad soldier crouches behind a piece of cover: beside its long faces (two spots on
    // a long piece), or on all four sides of a squarish one, clear of the face by the agent's girth.
    void addCoverPoints(const Json& b, const std::string& name) {
        // Distance in metres from the face of the block to the point. The size and place are read
        // without checks, so block() must have accepted the same entry first, as it has in
        // buildScene().
        const double gap = 0.75;
        double sx = b["size"][0].get<double>(), sz = b["size"][2].get<double>();
        const Json& at = b["at"];
        // With two numbers z is the second, with three it is the third. The height is not used.
        double x = at[0].get<double>(), z = at[at.size() == 2 ? 1 : 2].get<double>();
        double yaw = b.value("yaw", 0.0) * std::numbers::pi / 180;
        std::vector<std::pair<double, double>> local;
        // Lays points on both long faces in the block's own axes, before its turn. From 3.2 metres
        // up there are two on each side, a quarter of the length from the middle. A piece 4 long
        // and 1 deep gets -1 and 1 along it, at 1.25 to either side: four points.
        auto along = [&](double length, double depth, bool xLong) {
            std::vector<double> us =
                length >= 3.2 ? std::vector<double>{-length / 4, length / 4} : std::vector<double>{0};
            for (double side : {-1.0, 1.0})
                for (double u : us)
                    local.push_back(xLong ? std::pair{u, side * (depth / 2 + gap)}
                                          : std::pair{side * (depth / 2 + gap), u});
        };
        // A side counts as long from one and a half times the other. 4 by 1 has long faces, while
        // 2 by 1.5 does not and gets one point on each of its four sides.
        if (sx >= 1.5 * sz)
            along(sx, sz, true);
        else if (sz >= 1.5 * sx)
            along(sz, sx, false);
        else
            local = {{0, -(sz / 2 + gap)}, {0, sz / 2 + gap}, {-(sx / 2 + gap), 0}, {sx / 2 + gap, 0}};
        for (size_t k = 0; k < local.size(); ++k) {
            auto [u, v] = local[k];
            // Turns the local point by the block's yaw about the vertical axis. At 90 degrees a
            // point at local z 1 lands at x + 1, the same sense of turning that facing() uses,
            // where 90 looks along +x.
            double wx = x + u * std::cos(yaw) + v * std::sin(yaw);
            double wz = z - u * std::sin(yaw) + v * std::cos(yaw);
            addCoverPoint(name + "_" + std::to_string(k), wx, wz);
        }
    }
    void addCoverPoint(const std::string& name, double x, double z) {
        // Ids come from the running count, so they stay unique across blocks, cover and extra
        // points. Adding a piece of cover early in the description therefore renumbers the points
        // after it. Points always lie at height 0.
        std::string id = "cover" + std::to_string(coverIds.size());
        coverIds.push_back(id);
        coverPoints.push_back(
            {{"name", name}, {"id", id}, {"transform", {{"position", {tidy(x), 0, tidy(z)}}}}});
    }

    void readKinds() {
        // Fills kinds and checks each one against its template, even when no wave uses it, so a
        // wrong kind is reported as soon as it is described.
        const Json& list = need(d, "enemyKinds", file);
        if (!list.is_object() || list.empty()) throw Bad{file + ".enemyKinds: an object of named kinds"};
        for (auto it = list.begin(); it != list.end(); ++it) {
            std::string where = file + ".enemyKinds." + it.key();
            Kind k;
            k.templ = need(it.value(), "template", where).get<std::string>();
            if (it.value().contains("tune")) {
                k.tune = it.value()["tune"];
                if (!k.tune.is_object()) throw Bad{where + ".tune: an object of component types and fields"};
                for (auto t = k.tune.begin(); t != k.tune.end(); ++t)
                    if (!t.value().is_object())
                        throw Bad{where + ".tune." + t.key() + ": an object of fields"};
            }
            // What the template is decides what a level may ask of it.
            fs::path p = data / "resources" / (k.templ + ".json");
            if (k.templ.find("..") != std::string::npos || !fs::is_regular_file(p))
                throw Bad{where + ": no template \"" + k.templ + "\" in " + (data / "resources").string()};
            // Parsing runs with exceptions off, so broken JSON comes back as a discarded value and
            // can be reported with the kind's name.
            Json t = Json::parse(slurp(p), nullptr, false);
            if (t.is_discarded() || !t.is_object())
                throw Bad{where + ": the template \"" + k.templ + "\" is not JSON"};
            bool enemy = false;
            // Only the components on the template's root object are looked at; those on its
            // children do not count. An AIBehaviour alone makes the kind an enemy but not a
            // counted one, and a SquadAgent alone makes it neither.
            for (const Json& c : t.value("components", Json::array())) {
                std::string type = c.value("type", "");
                if (type == "SquadAgent") {
                    k.squad = true;
                    k.captain = c.value("fields", Json::object()).value("isCaptain", false);
                } else if (type == "AIBehaviour") {
                    enemy = true;
                } else if (type == "MachineGunEnemyHealth" || type == "GenericHealthScript" ||
                           type == "HealthScript") {
                    enemy = k.counted = true;
                }
            }
            if (!enemy) throw Bad{where + ": the template \"" + k.templ + "\" is not an enemy"};
            // The tuning is applied over the template when the level loads, so its isCaptain has
            // the last word here too. Otherwise a soldier tuned into a captain would be listed as
            // a member of the squad.
            if (k.tune.contains("SquadAgent") && k.tune["SquadAgent"].contains("isCaptain"))
                k.captain = k.tune["SquadAgent"]["isCaptain"].get<bool>();
            kinds[it.key()] = std::move(k);
        }
    }

    // Turns each route into a parent object with one child per point and keeps the points' ids. A
    // route "yard" of three points yields patrol_yard_0 to patrol_yard_2, all at height 0.
    void readPatrols() {
        if (!d.contains("patrols")) return;
        const Json& list = d["patrols"];
        if (!list.is_object()) throw Bad{file + ".patrols: an object of named routes"};
        for (auto it = list.begin(); it != list.end(); ++it) {
            std::string where = file + ".patrols." + it.key();
            if (!it.value().is_array() || it.value().size() < 2)
                throw Bad{where + ": a route has two points or more"};
            Json route = {{"name", it.key()}, {"children", Json::array()}};
            Json ids = Json::array();
            for (size_t i = 0; i < it.value().size(); ++i) {
                Json at = vec(it.value()[i], 2, where + "[" + std::to_string(i) + "]");
                std::string id = "patrol_" + it.key() + "_" + std::to_string(i);
                ids.push_back(id);
                route["children"].push_back({{"name", "Point" + std::to_string(i)},
                                             {"id", id},
                                             {"transform", {{"position", {at[0], 0, at[1]}}}}});
            }
            routes[it.key()] = ids;
            routeObjects.push_back(std::move(route));
        }
    }

    // Callers first make sure that e has a "patrol" key. The returned list belongs to routes,
    // which no longer changes once readPatrols() is done.
    const Json& route(const Json& e, const std::string& where) {
        std::string name = e["patrol"].get<std::string>();
        auto r = routes.find(name);
        if (r == routes.end()) throw Bad{where + ": no patrol route \"" + name + "\""};
        return r->second;
    }

    // Facing the player's start unless the description turns it.
    double facing(const Json& e, const Json& pos) const {
        if (e.contains("yaw")) return e["yaw"].get<double>();
        // The arguments of atan2 are x then z, so 0 degrees looks along +z. With the start at [0,
        // 0, 0], an enemy at [10, 0, 10] has both differences at -10 and turns to -135. The result
        // is rounded to whole degrees, and an enemy exactly on the start gets 0.
        double dx = start[0].get<double>() - pos[0].get<double>();
        double dz = start[2].get<double>() - pos[2].get<double>();
        return std::round(std::atan2(dx, dz) * 180 / std::numbers::pi);
    }

    // Overrides are gathered as an object keyed by component type, which makes it easy to add a
    // field to a component. This turns that object into the list of type and fields that an object
    // in the file carries.
    static Json components(const Json& byType) {
        Json list = Json::array();
        for (auto it = byType.begin(); it != byType.end(); ++it)
            list.push_back({{"type", it.key()}, {"fields", it.value()}});
        return list;
    }

    // A field radio that calls up field-of-view soldiers until it is destroyed; it counts as one
    // of its wave's enemies, and so does each soldier it calls up, so the wave is not cleared while
    // it still calls for help or its soldiers still stand.
    Json spawner(const Json& s, const std::string& name, const std::string& where) {
        Json pos = position(need(s, "at", where), 0, where + ".at");
        double every = num(s, "every", 20, where), radius = num(s, "radius", 3, where);
        double health = num(s, "health", 150, where);
        if (every < 1) throw Bad{where + ".every: one second or more"};
        if (radius <= 0 || health <= 0) throw Bad{where + ": radius and health are above 0"};
        std::string soldier = s.value("soldier", std::string("Enemies/FieldOfViewSoldier"));
        Json spawnFields = {{"shape", "Circle"}, {"_AI", {{"template", soldier}}},
                            {"radius", radius},  {"interval", every},
                            {"startTime", 0},    {"rotation", {0, facing(s, pos), 0}}};
        // The spawner's field receives the whole list of point ids. No squad check applies here,
        // unlike for enemies placed in a wave, since the soldier's template is not examined.
        if (s.contains("patrol")) spawnFields["patrolPoint"] = route(s, where);
        // Goes through material() like any described block, so the data folder must hold this
        // texture or the description is refused. At 1 by 1 metre the tiling comes out as 1 by 1.
        Json radio = {{"color", Json{0.24, 0.28, 0.2}}, {"surface", "camouflage"}};
        // The object's origin is at its foot: collider and case are both 1.1 high and centred at
        // 0.55. The collider is on the root along with the health and the spawner, while the
        // children are only pictures.
        return {{"name", name},
                {"tag", "HitBox"},
                {"transform", {{"position", pos}, {"rotation", {0, facing(s, pos), 0}}}},
                {"components",
                 Json::array({{{"type", "BoxCollider"},
                               {"fields", {{"size", {0.9, 1.1, 0.6}}, {"center", {0, 0.55, 0}}}}},
                              {{"type", "GenericHealthScript"}, {"fields", {{"enemyHealth", health}}}},
                              {{"type", "EnemyHealthBar"},
                               {"fields",
                                {{"EnemyHealthObj", {{"template", "Enemies/HealthBarPanel"}}},
                                 {"healthPanelOffset", 2.6}}}},
                              {{"type", "AISpawnManager"}, {"fields", spawnFields}}})},
                {"children",
                 Json::array(
                     {{{"name", "Case"},
                       {"transform", {{"position", {0, 0.55, 0}}, {"scale", {0.9, 1.1, 0.6}}}},
                       {"components", Json::array({mesh("Box", material(radio, where, 1, 1))})}},
                      {{"name", "Antenna"},
                       {"transform", {{"position", {0.3, 1.9, 0}}, {"scale", {0.05, 0.8, 0.05}}}},
                       {"components", Json::array({mesh("Cylinder", {{"color", {0.15, 0.15, 0.15, 1}}})})}},
                      {{"name", "Beacon"},
                       {"transform", {{"position", {0.3, 2.75, 0}}, {"scale", {0.12, 0.12, 0.12}}}},
                       {"components", Json::array({mesh("Sphere", {{"color", {1, 0.2, 0.1, 1}},
                                                                   {"emission", {2, 0.3, 0.1, 1}}})})}}})}};
    }

    Json buildContent() {
        const Json& waves = need(d, "waves", file);
        if (!waves.is_array() || waves.empty())
            throw Bad{file + ": \"waves\" is a list of at least one wave"};
        // The level manager's playerPos refers to this object by its id. It stands one unit above
        // the described start.
        Json children = Json::array({{{"id", "playerStart"},
                                      {"name", "PlayerStart"},
                                      {"transform",
                                       {{"position", {start[0], start[1].get<double>() + 1, start[2]}},
                                        {"rotation", {0, d.value("playerYaw", 0.0), 0}}}}}});
        if (!routeObjects.empty()) children.push_back({{"name", "PatrolRoutes"}, {"children", routeObjects}});
        Json ids = Json::array(), next = Json::array();
        for (size_t w = 0; w < waves.size(); ++w) {
            std::string where = file + ".waves[" + std::to_string(w) + "]";
            const Json& enemies = need(waves[w], "enemies", where);
            if (!enemies.is_array() || enemies.empty()) throw Bad{where + ": a wave has at least one enemy"};
            Json wave = {{"id", "wave" + std::to_string(w)},
                         {"name", "Wave" + std::to_string(w)},
                         {"children", Json::array()}};
            // Squads of this wave: the captains lead the other members of their squad.
            std::map<std::string, std::vector<std::string>> members, captains;
            // One entry per enemy, in the order of the list. These overrides are held back until
            // the whole wave has been read, because a captain may come before the members it has
            // to name.
            std::vector<Json> byType;
            for (size_t e = 0; e < enemies.size(); ++e) {
                std::string ew = where + ".enemies[" + std::to_string(e) + "]";
                std::string kindName = need(enemies[e], "kind", ew).get<std::string>();
                auto kit = kinds.find(kindName);
                if (kit == kinds.end()) throw Bad{ew + ": no enemy kind \"" + kindName + "\""};
                const Kind& kind = kit->second;
                // A wave is cleared by deaths the level hears of; the others come by spawners.
                if (!kind.counted)
                    throw Bad{ew + ": the kind \"" + kindName +
                              "\" never reports its death, so its wave could not be cleared (call it up "
                              "with a spawner)"};
                Json pos = position(need(enemies[e], "at", ew), 0, ew + ".at");
                // The name is also the id by which a captain refers to its members. The third
                // entry of the first wave, of kind "rifle", becomes rifle0_2.
                std::string name = kindName + std::to_string(w) + "_" + std::to_string(e);
                // A copy, so that a patrol or squad given to this enemy does not reach the others
                // of its kind.
                Json fields = kind.tune;
                if (enemies[e].contains("patrol")) {
                    const Json& points = route(enemies[e], ew);
                    if (!kind.squad) throw Bad{ew + ": the kind \"" + kindName + "\" does not patrol"};
                    // When the tuning has no SquadAgent entry, this assignment creates one holding
                    // just the patrol points.
                    fields["SquadAgent"]["patrolPoints"] = points;
                }
                if (enemies[e].contains("squad")) {
                    if (!kind.squad) throw Bad{ew + ": the kind \"" + kindName + "\" is not a squad soldier"};
                    std::string squad = enemies[e]["squad"].get<std::string>();
                    (kind.captain ? captains : members)[squad].push_back(name);
                }
                byType.push_back(fields);
                Json o = {{"template", kind.templ},
                          {"name", name},
                          {"id", name},
                          {"transform", {{"position", pos}, {"rotation", {0, facing(enemies[e], pos), 0}}}}};
                wave["children"].push_back(std::move(o));
            }
            // Members need a captain in the same wave, since squads are gathered wave by wave. A
            // captain without members is accepted and gets an empty list.
            for (auto& [squad, names] : members)
                if (!captains.count(squad)) throw Bad{where + ": the squad \"" + squad + "\" has no captain"};
            for (size_t e = 0; e < enemies.size(); ++e) {
                std::string name = wave["children"][e]["name"];
                // With more than one captain in a squad, each of them is given the full list of
                // members.
                for (auto& [squad, heads] : captains)
                    for (const std::string& head : heads)
                        if (head == name) byType[e]["SquadAgent"]["squadMembers"] = members[squad];
                // An enemy with nothing to override gets no components entry and stays exactly as
                // its template describes it.
                if (!byType[e].empty()) wave["children"][e]["components"] = components(byType[e]);
            }
            int count = int(enemies.size());
            if (waves[w].contains("spawners")) {
                const Json& list = waves[w]["spawners"];
                if (!list.is_array()) throw Bad{where + ".spawners: a list of spawners"};
                for (size_t s = 0; s < list.size(); ++s)
                    wave["children"].push_back(spawner(list[s],
                                                       "Radio" + std::to_string(w) + "_" + std::to_string(s),
                                                       where + ".spawners[" + std::to_string(s) + "]"));
                count += int(list.size());
            }
            // The deaths that open the next wave: the whole wave unless the description says fewer.
            int opens = waves[w].value("opensAfter", count);
            if (opens < 1 || opens > count) throw Bad{where + ": opensAfter is 1 to the wave's size"};
            // ids and next grow together, so entry w of nextWave belongs to entry w of Enemies.
            ids.push_back(wave["id"]);
            next.push_back(opens);
            children.push_back(std::move(wave));
        }
        return {{"name", "LevelContent"},
                {"components",
                 Json::array({{{"type", "_LevelManager"},
                               {"fields",
                                {{"currentLevel",
                                  {{"playerPos", "playerStart"}, {"Enemies", ids}, {"nextWave", next}}}}}}})},
                {"children", children}};
    }

    Json buildScene(const std::string& contentName) {
        Json objects = Json::array();
        // Launched on its own, the scene brings up the services the menu path brings (the saved
        // loadout, the objective texts, input) and plays its own content.
        Json controller = {{"type", "InGameController"},
                           {"fields", {{"persistentServices", {{"template", "PersistentServices"}}}}}};
        // Names count levels from 1 and the field counts from 0: "Level3" gives levelNo 2. A name
        // such as "Level" or "Level3b" sets no number and leaves the field out.
        if (contentName.rfind("Level", 0) == 0 && contentName.size() > 5 &&
            contentName.find_first_not_of("0123456789", 5) == std::string::npos)
            controller["fields"]["levelNo"] = std::stoi(contentName.substr(5)) - 1;
        objects.push_back({{"name", "GameController"}, {"components", Json::array({controller})}});
        if (d.contains("render"))
            objects.push_back(
                {{"name", "RenderSettings"},
                 {"components", Json::array({{{"type", "RenderSettings"}, {"fields", d["render"]}}})}});
        const Json& sun = need(d, "sun", file);
        objects.push_back(
            {{"name", "Sun"},
             {"transform",
              {{"rotation", vec(need(sun, "rotation", file + ".sun"), 3, file + ".sun.rotation")}}},
             {"components", Json::array({{{"type", "Light"},
                                          {"fields",
                                           {{"color", color(need(sun, "color", file + ".sun"), file)},
                                            {"intensity", need(sun, "intensity", file + ".sun")}}}}})}});
        const Json& ground = need(d, "ground", file);
        Json gsize = vec(need(ground, "size", file + ".ground"), 2, file + ".ground.size");
        double gx = gsize[0].get<double>(), gz = gsize[1].get<double>();
        // The object is scaled by a tenth of the size because mesh and collider are both 10 units
        // wide before scaling: 60 by 40 gives a scale of 6 and 4. The collider is 0.1 thick and
        // centred at -0.05, which puts its top at height 0, where positions of two numbers stand.
        objects.push_back(
            {{"name", "Ground"},
             {"transform", {{"scale", {gx / 10, 1, gz / 10}}}},
             {"components",
              Json::array({mesh("Plane", material(ground, file + ".ground", gx, gz)),
                           {{"type", "BoxCollider"},
                            {"fields", {{"size", {10, 0.1, 10}}, {"center", {0, -0.05, 0}}}}}})}});
        // Walls and buildings, then cover: low blocks a player crouches behind, named so.
        for (const char* group : {"blocks", "cover"}) {
            if (!d.contains(group)) continue;
            const Json& list = d[group];
            bool isCover = std::string(group) == "cover";
            Json parent = {{"name", isCover ? "Cover" : "Structures"}, {"children", Json::array()}};
            for (size_t i = 0; i < list.size(); ++i) {
                std::string where = file + "." + group + "[" + std::to_string(i) + "]";
                std::string name = list[i].value("name", (isCover ? "Cover" : "Block") + std::to_string(i));
                parent["children"].push_back(block(list[i], name, where));
                // Comes after block(), which has checked the size and place that this call reads
                // directly. An entry under "blocks" can ask for cover points too by setting
                // "cover" to true.
                if (isCover || list[i].value("cover", false)) addCoverPoints(list[i], name);
            }
            objects.push_back(std::move(parent));
        }
        if (d.contains("coverPoints"))
            for (size_t i = 0; i < d["coverPoints"].size(); ++i) {
                Json at = vec(d["coverPoints"][i], 2, file + ".coverPoints[" + std::to_string(i) + "]");
                addCoverPoint("Extra_" + std::to_string(i), at[0].get<double>(), at[1].get<double>());
            }
        // Points may come from cover, from blocks marked as cover or from the explicit list, so
        // the test has to wait until all three have been read.
        if (coverIds.empty()) throw Bad{file + ": the squad needs cover (\"cover\" or \"coverPoints\")"};
        objects.push_back({{"name", "CoverPoints"}, {"children", coverPoints}});
        objects.push_back({{"name", "Squad"},
                           {"components", Json::array({{{"type", "SquadController"},
                                                        {"fields", {{"coverPoints", coverIds}}}}})}});
        objects.push_back(
            {{"name", "Pools"},
             {"components",
              Json::array(
                  {{{"type", "ObjectPoolSetup"},
                    {"fields",
                     {{"pools", Json::array({{{"template", {{"template", "Enemies/BulletMachineGun2"}}},
                                              {"size", 80},
                                              {"name", "Bullet_MachineGun2"}}})}}}}})}});
        objects.push_back({{"name", "HealthBars"},
                           {"components", Json::array({{{"type", "Canvas"}},
                                                       {{"type", "RectTransform"}},
                                                       {{"type", "HealthBarHelper"}}})}});
        if (d.contains("lights")) {
            Json lamps = {{"name", "Lamps"}, {"children", Json::array()}};
            for (size_t i = 0; i < d["lights"].size(); ++i) {
                const Json& l = d["lights"][i];
                std::string where = file + ".lights[" + std::to_string(i) + "]";
                Json c = color(need(l, "color", where), where + ".color");
                // Twice the lamp's colour, used only for the glow of the bulb: [1, 0.5, 0] becomes
                // [2, 1, 0] with alpha 1. The light itself keeps the colour as described.
                Json glow = {c[0].get<double>() * 2, c[1].get<double>() * 2, c[2].get<double>() * 2, 1};
                lamps["children"].push_back(
                    {{"name", "Lamp" + std::to_string(i)},
                     {"transform", {{"position", vec(need(l, "at", where), 3, where + ".at")}}},
                     {"components", Json::array({{{"type", "Light"},
                                                  {"fields",
                                                   {{"type", "Point"},
                                                    {"color", c},
                                                    {"intensity", num(l, "intensity", 2, where)},
                                                    {"range", num(l, "range", 10, where)}}}}})},
                     {"children",
                      Json::array({{{"name", "Bulb"},
                                    {"transform", {{"scale", {0.3, 0.3, 0.3}}}},
                                    {"components",
                                     Json::array({mesh("Sphere", {{"color", c}, {"emission", glow}})})}}})}});
            }
            objects.push_back(std::move(lamps));
        }
        if (d.contains("pickups"))
            for (size_t i = 0; i < d["pickups"].size(); ++i) {
                const Json& p = d["pickups"][i];
                std::string where = file + ".pickups[" + std::to_string(i) + "]";
                objects.push_back(
                    {{"template", need(p, "template", where)},
                     {"transform", {{"position", vec(need(p, "at", where), 3, where + ".at")}}}});
            }
        // The player's cameras draw the sky.
        Json sky = Json::array({{{"type", "Camera"}, {"fields", {{"clearFlags", "Skybox"}}}}});
        // The player is set 0.92 above the described start, whereas the PlayerStart object in the
        // content is set 1 above it; both take the same yaw. The sky setting is given to the
        // normal camera and the kill camera alike.
        objects.push_back({{"template", "Player/FPSPlayer"},
                           {"transform",
                            {{"position", {start[0], start[1].get<double>() + 0.92, start[2]}},
                             {"rotation", {0, d.value("playerYaw", 0.0), 0}}}},
                           {"children", Json::array({{{"path", "PlayerCamera"}, {"components", sky}},
                                                     {{"path", "KillCamera"}, {"components", sky}}})}});
        objects.push_back({{"template", "PrefabUI/InGameUI"}});
        return objects;
    }
};

// Writes beside the target and then renames, so a failed write leaves the earlier file as it was
// instead of half overwritten.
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
    // The stream went out of scope above, so the text is flushed and the file closed before it is
    // renamed; Windows would normally refuse to rename a file still open.
    fs::rename(tmp, p, ec);
    return !ec;
}

} // namespace

// Returns 0 when all is written or matches, 1 when a file differs or cannot be written, and 2 for
// a bad command line or description. Descriptions are handled one after another, so those before a
// bad one have already been written.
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
        Level level(d, fs::path(file).filename().string(), data);
        // Both texts are complete before either file is touched, so a mistake in a description
        // never leaves a new scene beside old content.
        try {
            level.build();
        } catch (const Bad& b) {
            std::fprintf(stderr, "levelgen: %s\n", b.why.c_str());
            return 2;
        } catch (const nlohmann::json::exception& e) {
            std::fprintf(stderr, "levelgen: %s: a value of the wrong kind (%s)\n", file.c_str(), e.what());
            return 2;
        }
        for (auto [rel, text] :
             {std::pair{level.scenePath, level.sceneText}, std::pair{level.contentPath, level.contentText}}) {
            fs::path p = data / rel;
            if (check) {
                // An absent file reads as empty and so counts as different, since generated text
                // always ends in a newline. The loop goes on after a difference, to name all stale
                // files in one run, while a failed write stops at once.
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
