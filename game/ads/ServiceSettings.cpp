/*
 * Turns the JSON settings document of the current data folder into one ServiceSettings value and
 * keeps it. get() answers from the override first, then from the kept value, and only otherwise
 * reads the file and passes its text to parse(). parse() is strict: an unknown key or a wrong type
 * refuses the whole document, and the result is handed over only when each part has passed.
 */
#include "game/ads/ServiceSettings.h"

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Json.h"
#include "engine/services/AppServices.h"

namespace game {

namespace {
std::optional<ServiceSettings> g_override;
std::unique_ptr<ServiceSettings> g_loaded;
// The path g_loaded was read from; a different data folder makes the kept value stale.
std::filesystem::path g_loadedFrom;

// A missing key is fine and leaves out as it was; a present key of another type, null included, is
// an error.
bool readString(const engine::Json& obj, const char* key, std::string& out, std::string& error) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_string()) {
        error = std::string("setting '") + key + "' must be a string";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// where is a suffix for the message, so one check serves the top level and a nested object.
bool onlyKeys(const engine::Json& obj, std::initializer_list<const char*> keys, const std::string& where,
              std::string& error) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool known = false;
        for (const char* k : keys)
            known = known || it.key() == k;
        if (!known) {
            error = "unknown setting '" + it.key() + "'" + where;
            return false;
        }
    }
    return true;
}
} // namespace

std::string ServiceSettings::storePage() const {
    std::string url = storePageUrl;
    const std::string& id = engine::AppServices::applicationIdentifier();
    // The search resumes after the inserted identifier, so an identifier holding the marker itself
    // could not loop for ever. With id "a.b", "shop/{id}/{id}" matches at 5, is searched again
    // from 8 and ends as "shop/a.b/a.b".
    for (size_t at = url.find("{id}"); at != std::string::npos; at = url.find("{id}", at + id.size()))
        url.replace(at, 4, id);
    return url;
}

bool ServiceSettings::parse(const std::string& text, ServiceSettings& out, std::string& error) {
    engine::Json doc;
    std::vector<engine::LoadError> errors;
    if (!engine::parseJson(text, "settings", doc, errors)) {
        error = errors.empty() ? "not JSON" : errors.front().reason;
        return false;
    }
    if (!doc.is_object()) return error = "the settings are a JSON object", false;
    if (!onlyKeys(doc, {"privacyPolicyUrl", "storePageUrl", "ads", "analytics"}, "", error)) return false;
    // Everything is gathered in a local value, so a failure further down leaves out as the caller
    // had it.
    ServiceSettings s;
    if (!readString(doc, "privacyPolicyUrl", s.privacyPolicyUrl, error) ||
        !readString(doc, "storePageUrl", s.storePageUrl, error))
        return false;
    if (auto ads = doc.find("ads"); ads != doc.end()) {
        if (!ads->is_object()) return error = "setting 'ads' must be an object", false;
        // The platform-neutral part goes to the engine's reader; the rest is the game's.
        engine::Json network = engine::Json::object();
        for (auto it = ads->begin(); it != ads->end(); ++it) {
            const std::string& k = it.key();
            if (k == "iosInterstitialUnitId" || k == "iosRewardedUnitId") {
                if (!it->is_string()) return error = "setting '" + k + "' must be a string", false;
                (k == "iosInterstitialUnitId" ? s.iosInterstitialUnitId : s.iosRewardedUnitId) =
                    it->get<std::string>();
            } else if (k == "simulateRewardedVideo") {
                if (!it->is_boolean())
                    return error = "setting 'simulateRewardedVideo' must be true or false", false;
                s.simulateRewardedVideo = it->get<bool>();
            } else {
                network[k] = *it;
            }
        }
        auto parsed = engine::AdNetworkSettings::fromJson(network, &error);
        if (!parsed) return false;
        s.ads = *parsed;
    }
    if (auto an = doc.find("analytics"); an != doc.end()) {
        if (!an->is_object()) return error = "setting 'analytics' must be an object", false;
        if (!onlyKeys(*an, {"gameKey", "secretKey"}, " in 'analytics'", error) ||
            !readString(*an, "gameKey", s.analyticsGameKey, error) ||
            !readString(*an, "secretKey", s.analyticsSecretKey, error))
            return false;
    }
    out = std::move(s);
    return true;
}

const ServiceSettings& ServiceSettings::get() {
    if (g_override) return *g_override;
    std::filesystem::path file = engine::dataDirectory() / "settings" / "services.json";
    // Failures are kept too: the empty value and its path are stored before the file is opened, so
    // a missing file is not reported again until the folder changes or reset() is called.
    if (g_loaded && g_loadedFrom == file) return *g_loaded;
    g_loaded = std::make_unique<ServiceSettings>();
    g_loadedFrom = file;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        engine::Log::warning("no service settings at " + file.generic_string() +
                             "; web links, ads and analytics keys are unset");
        return *g_loaded;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    // A refused document leaves *g_loaded at the defaults it was created with.
    if (!parse(text.str(), *g_loaded, error))
        engine::Log::error(file.generic_string() + ": " + error + "; the service settings are unset");
    return *g_loaded;
}

void ServiceSettings::setOverride(const ServiceSettings& settings) {
    g_override = settings;
}

void ServiceSettings::reset() {
    // The override and the kept value both go, so the next get() reads the file again.
    g_override.reset();
    g_loaded.reset();
    g_loadedFrom.clear();
}

} // namespace game
