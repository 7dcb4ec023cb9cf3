#include "engine/physics/PhysicsSpace.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(Smoke, Builds) {
    PhysicsSpace s;
    EXPECT_EQ(s.stepCount(), 0u);
}
