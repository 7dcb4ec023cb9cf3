#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "game/player/common/Singleton.h"

using namespace game;
using engine::LogLevel;

namespace {

struct Concrete : Singleton<Concrete> {};

// Asks for its own instance while it is being created.
struct AsksAtCreation : Singleton<AsksAtCreation> {
    AsksAtCreation* seen = nullptr;
    int requests = 0;
    void onCreate() override {
        ++requests;
        seen = Instance();
    }
};

struct SingletonBase : ::testing::Test {
    engine::TestWorld world;
    engine::LogCapture log;
    void SetUp() override {
        engine::Log::setEchoToStderr(false);
        world.makeCurrent();
        Singleton<Concrete>::ResetSingletonState();
        Singleton<AsksAtCreation>::ResetSingletonState();
    }
};

} // namespace

TEST_F(SingletonBase, FindsCreatesAndStopsAfterADestroy) {
    // None anywhere: a persistent object is made for a concrete type.
    Concrete* made = Concrete::Instance();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->object().name(), "(singleton) " + fullTypeName(typeid(Concrete)));
    EXPECT_TRUE(made->object().scene().persistent());
    EXPECT_TRUE(made->object().activeInHierarchy());
    EXPECT_EQ(Concrete::Instance(), made); // kept, not searched again
    world.destroy(made->object());
    world.step();
    log.clear();
    EXPECT_EQ(Concrete::Instance(), nullptr);
    EXPECT_TRUE(log.contains(LogLevel::Warning,
                             "[Singleton] Instance 'Concrete' already destroyed on application "
                             "quit. Won't create again - returning null."));
    // Two at the first request: the error, and the first one found.
    Singleton<Concrete>::ResetSingletonState();
    auto& one = world.createObject("One").addComponent<Concrete>();
    world.createObject("Two").addComponent<Concrete>();
    log.clear();
    EXPECT_EQ(Concrete::Instance(), &one);
    EXPECT_TRUE(log.contains(LogLevel::Error,
                             "[Singleton] Something went really wrong  - there should never be more "
                             "than 1 singleton! Reopening the scene might fix it."));
}

TEST_F(SingletonBase, ACreateHookThatAsksForTheInstanceGetsItself) {
    // Made by the request: the hook's nested request neither hangs nor makes a second one.
    AsksAtCreation* made = AsksAtCreation::Instance();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->seen, made);
    EXPECT_EQ(made->requests, 1);
    EXPECT_EQ(world.findAll<AsksAtCreation>().size(), 1u);
    // Placed in a scene: the hook's request finds it there.
    Singleton<AsksAtCreation>::ResetSingletonState();
    world.destroy(made->object());
    world.step();
    Singleton<AsksAtCreation>::ResetSingletonState();
    auto& placed = world.createObject("Placed").addComponent<AsksAtCreation>();
    EXPECT_EQ(placed.seen, &placed);
    EXPECT_EQ(AsksAtCreation::Instance(), &placed);
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}
