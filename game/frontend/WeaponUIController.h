#pragma once
// The weapon store screen: browse the store weapons one at a time (a display model, name, price and
// three stat bars), buy the shown one with cash, equip an owned one. Buying also equips.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Image;
class Text;
class Button;
} // namespace engine

namespace game {

class MainUIController;

class WeaponUIController final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> GenericPopUp; // template for the not-enough-cash pop-up
    engine::Ref<engine::SceneObject> Canvas;       // its parent
    engine::Ref<engine::Text> WeaponNameText;
    engine::Ref<engine::Image> WeaponPriceImage;
    engine::Ref<engine::Text> WeaponPriceText;
    engine::Ref<engine::Button> WeaponPurchaseButton;
    engine::Ref<engine::Button> EquipedButton;
    engine::Ref<engine::Image> damageBar, RangeBar, PowerBar;
    engine::Ref<engine::Text> DamagePrcnt, RangePrcnt, PowerPrcnt;
    // Display models in browsing order, each named after its store weapon.
    std::vector<engine::Ref<engine::SceneObject>> AlWeapons;
    std::string CurrentWeaponName = "Assault Rifle";
    int CurrentWeaponIndex = 0;
    engine::Ref<MainUIController> ref_MainUIController;

    void WeaponsScreen();
    void NextWeopon();
    void PreWeapon();
    void PurchaseWeapon();
    void EquipWeapon();
    void WeaponStoreMain();
    void SetWeaponToMP5ForTutorial();
    void UpdateWeaponUI(std::string WeaponName);
    void EnableThisWeapon(std::string WeaponName);
    void NotEnoughCoinsPopUp();
    void OpenCongstPopUp(std::string msg);

    void onStart() override;

    static void describe(engine::Describe<WeaponUIController>& d);

private:
    void browse(int step);
    MainUIController* menu();
};

} // namespace game
