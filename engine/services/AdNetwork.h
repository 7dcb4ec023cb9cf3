#pragma once
// The seam where an ad network would be attached. Identifiers come from settings only; nothing
// here builds them in, and none of them is ever written to the log.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace engine {

struct AdNetworkSettings {
    std::string gameId;
    std::string interstitialUnitId;
    std::string rewardedUnitId;
    bool testMode = false;

    // Reads {"gameId", "interstitialUnitId", "rewardedUnitId", "testMode"}, each optional; a wrong
    // type or an unknown key is an error (the message names the key, never its value).
    static std::optional<AdNetworkSettings> fromJson(const nlohmann::json& json, std::string* error);
    // Which identifiers are present, without their values: safe to log.
    std::string summary() const;
};

enum class AdResult { Completed, Skipped, Failed, NotReady };
std::string_view toString(AdResult result);

class AdNetworkAdapter {
public:
    using InitCallback = std::function<void(bool ok)>;
    using ShowCallback = std::function<void(AdResult)>;

    virtual ~AdNetworkAdapter() = default;
    virtual std::string_view networkName() const = 0;
    virtual void initialize(const AdNetworkSettings& settings, InitCallback done) = 0;
    virtual void loadInterstitial() = 0;
    virtual bool isInterstitialReady() const = 0;
    virtual void showInterstitial(ShowCallback done) = 0;
    virtual void loadRewarded() = 0;
    virtual bool isRewardedReady() const = 0;
    virtual void showRewarded(ShowCallback done) = 0;
};

// No network attached: nothing is ever ready, and a show request answers NotReady at once.
class NoNetworkAdAdapter final : public AdNetworkAdapter {
public:
    std::string_view networkName() const override { return "none"; }
    void initialize(const AdNetworkSettings& settings, InitCallback done) override;
    void loadInterstitial() override {}
    bool isInterstitialReady() const override { return false; }
    void showInterstitial(ShowCallback done) override;
    void loadRewarded() override {}
    bool isRewardedReady() const override { return false; }
    void showRewarded(ShowCallback done) override;

    bool initialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

} // namespace engine
