#pragma once
// A frame of the world drawn as the window draws it, read back from its screenshot file.
#include <gtest/gtest.h>

#include <string>

#include "app/WindowedGame.h"
#include "engine/render/Bitmap.h"

namespace playertest {

inline engine::Bitmap windowShot(engine::World& world, const app::WindowOptions& o) {
    EXPECT_EQ(app::runWindowed(world, o), 0);
    engine::Bitmap img;
    std::string error;
    EXPECT_TRUE(engine::loadImageFile(o.screenshotPath, img, error)) << error;
    return img;
}

} // namespace playertest
