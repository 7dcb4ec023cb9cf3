// The weapon store screen: browsing, buying at the price and one below, equipping.
#include "FrontendFixture.h"

#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/frontend/GenericPopUp.h"
#include "game/frontend/MainUIController.h"
#include "game/frontend/WeaponUIController.h"
#include "game/progression/StoreManager.h"
#include "game/progression/WeaponsStoreController.h"

using namespace engine;
using namespace game;
using frontend_test::FrontendTest;

namespace {

const std::string kScreen = "Canvas/WeaponSelectionScreen";
// Built from kScreen, so it has to stay below it: constants in one source file are initialised in
// the order they are written.
const std::string kPanel = kScreen + "/InfoPanel";

struct StoreTest : FrontendTest {
    // Looked up on each call and not kept, so it cannot go stale when a scene is loaded.
    WeaponUIController* store() { return world->findFirst<WeaponUIController>(); }
    // An ASSERT that fails in here returns to the test, which then carries on without an open
    // store.
    void openStore() {
        launchToMenu();
        ASSERT_TRUE(click("Canvas/MainMenuScreen/WeaponsButton"));
        ASSERT_NE(store(), nullptr);
    }
    // Joins the names of all visible models with commas. Comparing the result with a single name
    // therefore also proves that no second model is showing: two would read like "Assault
    // Rifle,SMG".
    std::string shownModel() {
        std::string shown;
        for (auto& m : store()->AlWeapons)
            if (m && m->activeInHierarchy()) shown += (shown.empty() ? "" : ",") + m->name();
        return shown;
    }
    // Buy, equip, price tag.
    std::string buttons() {
        // Each place holds its letter when the element is visible and a dash when it is not. A
        // weapon still for sale reads "B-P", an owned one "-E-" and the equipped one "---".
        return std::string(active(kPanel + "/BuyButton") ? "B" : "-") +
               (active(kPanel + "/EquipButton") ? "E" : "-") + (active(kPanel + "/PriceTag") ? "P" : "-");
    }
    std::vector<GenericPopUp*> popUps() { return world->findAll<GenericPopUp>(); }
    std::string text(const std::string& path) { return at(path).getComponent<Text>()->text; }
};

} // namespace

TEST_F(StoreTest, BrowsingWrapsAroundAndShowsOneModelWithItsFigures) {
    openStore();
    EXPECT_EQ(shownModel(), "Assault Rifle");
    EXPECT_EQ(text(kPanel + "/Name"), "Assault Rifle");
    // The store opens on the first model, so going back from index 0 has to land on the last one,
    // at size - 1. The next button then wraps the other way.
    ASSERT_TRUE(click(kScreen + "/PreviousButton"));
    const auto& catalogue = WeaponsStoreController::Instance()->AllWeapons;
    EXPECT_EQ(shownModel(), store()->AlWeapons.back()->name());
    EXPECT_EQ(store()->CurrentWeaponIndex, int(store()->AlWeapons.size()) - 1);
    ASSERT_TRUE(click(kScreen + "/NextButton"));
    EXPECT_EQ(shownModel(), "Assault Rifle");
    ASSERT_TRUE(click(kScreen + "/NextButton"));
    // The second weapon in the catalogue must be the second one shown, which ties the order of the
    // models to the order of the store's data.
    const Weapons& sniper = catalogue[1];
    EXPECT_EQ(store()->CurrentWeaponName, sniper.weaponName);
    EXPECT_EQ(text(kPanel + "/PriceTag/Price"), std::to_string(sniper.price));
    world->runFor(0.3f); // the bars slide to the new figures
    EXPECT_FLOAT_EQ(at(kPanel + "/DAMAGERow/Track/Fill").getComponent<Image>()->fillAmount(),
                    sniper.damageBar);
    EXPECT_EQ(text(kPanel + "/RANGERow/Percent"), "100%");
    // Every display model is named after a store weapon.
    for (auto& m : store()->AlWeapons)
        EXPECT_GT(WeaponsStoreController::Instance()->GetWeaponStatus(m->name()).size(), 0u) << m->name();
}

TEST_F(StoreTest, ABalanceEqualToThePriceBuysAndEquipsOneBelowOffersFreeCash) {
    openStore();
    WeaponsStoreController& weapons = *WeaponsStoreController::Instance();
    StoreManager& cash = *StoreManager::Instance();
    store()->UpdateWeaponUI("SMG");
    ASSERT_EQ(weapons.GetWeaponPrice("SMG"), 500);
    EXPECT_EQ(buttons(), "B-P");

    // One below the price of 500, the nearest balance that must still be refused.
    prefs().setInt("TotalCoins", 499);
    ASSERT_TRUE(click(kPanel + "/BuyButton"));
    ASSERT_EQ(popUps().size(), 1u);
    EXPECT_EQ(popUps()[0]->popUpTitleText->text, "NOT ENOUGH CASH");
    EXPECT_EQ(popUps()[0]->ButtonAction, "WatchVideo");
    // A refused purchase must leave both the balance and the ownership as they were.
    EXPECT_EQ(cash.GetTotalCoins(), 499);
    EXPECT_EQ(weapons.GetWeaponStatus("SMG"), "NON");
    // No network: the offer says so and stays open.
    popUps()[0]->PopUpAction();
    // Lets a frame pass, so a pop-up that closed itself after the action would be gone before the
    // count.
    world->step();
    ASSERT_EQ(popUps().size(), 1u);
    EXPECT_EQ(popUps()[0]->MsgText->text, "REWARDED VIDEO ADS ARE CURRENTLY NOT AVAILABLE PLEASE TRY LATER");
    popUps()[0]->ClosePopUp();
    world->step();
    EXPECT_TRUE(popUps().empty());

    // Exactly the price: the comparison has to accept equality, and the balance ends at 0.
    prefs().setInt("TotalCoins", 500);
    ASSERT_TRUE(click(kPanel + "/BuyButton"));
    EXPECT_EQ(cash.GetTotalCoins(), 0);
    // "Purchase" is the status of an owned weapon, where "NON" above was one not yet bought.
    // Buying also equips it, with no separate click.
    EXPECT_EQ(weapons.GetWeaponStatus("SMG"), "Purchase");
    EXPECT_EQ(weapons.GetEquipedWeapon(), "SMG");
    EXPECT_EQ(text("Canvas/TopBar/Cash/Amount"), "0");
    EXPECT_EQ(buttons(), "---"); // the screen follows the purchase: no stale price tag
    ASSERT_EQ(popUps().size(), 1u);
    // The trailing space is part of the message, and the comparison is exact.
    EXPECT_EQ(popUps()[0]->MsgText->text, "SMG successfully purchased ");
    // This pop-up has no exit button, so the action button is the way to close it.
    EXPECT_FALSE(popUps()[0]->ExitButton->activeSelf());
    // The pop-up covers the screen until it is closed.
    EXPECT_FALSE(click(kPanel + "/DAMAGERow/Label"));
    ASSERT_TRUE(click("Canvas/GenericPopUp/Box/ActionButton"));
    EXPECT_TRUE(popUps().empty());

    // The old weapon is owned, not equipped: equip only.
    store()->UpdateWeaponUI("Assault Rifle");
    EXPECT_EQ(buttons(), "-E-");
    ASSERT_TRUE(click(kPanel + "/EquipButton"));
    EXPECT_EQ(weapons.GetEquipedWeapon(), "Assault Rifle");
    // Equipping takes the last button away, which shows that the screen refreshes after this
    // action too.
    EXPECT_EQ(buttons(), "---");
}

// Builds the controller alone in a world with no scene loaded, so it has neither models nor
// services. Each call has to return early and leave the index and the name at their starting
// values.
TEST_F(StoreTest, AStoreWithoutModelsShowsNothingAndNeverIndexesThem) {
    SceneObject& o = world->createObject("Store");
    auto& ui = o.addComponent<WeaponUIController>();
    world->step();
    // With an empty list there is no position to wrap to, so moving either way must keep the index
    // at 0.
    ui.NextWeopon();
    ui.PreWeapon();
    ui.PurchaseWeapon(); // no services: nothing to pay with
    ui.WeaponStoreMain();
    EXPECT_EQ(ui.CurrentWeaponIndex, 0);
    EXPECT_EQ(ui.CurrentWeaponName, "Assault Rifle");
}
