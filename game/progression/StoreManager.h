#pragma once
// Cash, experience and medical kits, kept in the preference store; a persistent service.
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class StoreManager final : public engine::Component {
public:
    // The registered instance, else the first one in the loaded scenes (then registered); nullptr
    // when there is none.
    static StoreManager* Instance();
    // Set by the first instance; a later copy destroys its own object. Cleared when that first
    // instance is destroyed, so a service can be created again (a new world, a test).
    static bool isCreated;

    void defualtCoins();
    int GetTotalCoins();
    void addCoins(int quantity);
    void consumeCoins(int quantity);
    int GetTotalXP();
    void AddXP(int Xp);
    void GiveMediKit(int quantity);
    int GetMediKit();
    void consumeMediKit(int quantity);

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<StoreManager>& d);

private:
    bool m_first = false;
};

} // namespace game
