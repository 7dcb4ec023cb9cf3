// The turntable scene of the game's models, drawn offscreen: each model shows where it stands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/WindowedGame.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/render/Bitmap.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "engine/view/MeshRenderer.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// One rendered picture, paired with where the models of its stands were projected. The test takes
// its search areas from the shot with models and uses the other shot just for its pixels.
struct Shot {
    Bitmap image;
    // Per stand: the screen rectangle holding every shape of its model, top-left origin.
    std::vector<std::pair<std::string, std::array<int, 4>>> boxes;
};

// Builds a fresh world on each call, so the two shots share no state and differ by the withModels
// switch alone.
Shot render(bool withModels, const fs::path& file) {
    Shot shot;
    World w;
    Resources::install(w);
    EXPECT_TRUE(w.loadSceneNow("Turntable"));
    std::vector<SceneObject*> stands;
    w.visitAll([&](SceneObject& o) {
        // Searching backwards from position 0 can match only at the start of the name, so this is
        // a prefix test.
        if (o.name().rfind("Stand ", 0) == 0) stands.push_back(&o);
        return true;
    });
    // Switching off just the pivot leaves the rest of the stand in the scene, so it cancels out
    // when the two pictures are compared.
    if (!withModels)
        for (SceneObject* s : stands)
            s->transform().find("Pivot")->object().setActive(false);
    app::WindowOptions o;
    o.width = 640;
    o.height = 360;
    o.frames = 40;
    o.screenshotPath = file.string();
    EXPECT_EQ(app::runWindowed(w, o), 0);
    std::string error;
    EXPECT_TRUE(loadImageFile(file, shot.image, error)) << error;
    // Read after the run, so the projection uses the camera and poses the world ended with.
    Camera* cam = Camera::main(w);
    for (SceneObject* s : stands) {
        // Starts inside out, so the first point sets all four edges. A stand with no shapes keeps
        // left greater than right, which the test's first assertion on the box catches.
        std::array<int, 4> box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
        for (MeshRenderer* r : s->getComponentsInChildren<MeshRenderer>()) {
            if (r->object().name() == "Plate" || r->object().name() == "Post") continue;
            Vector3 p = cam->worldToScreenPoint(r->transform().position());
            // Screen points count y upwards and bitmap rows count down: in a picture 360 high, y
            // 100 becomes row 259.
            int x = int(p.x), y = shot.image.height - 1 - int(p.y);
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
        }
        shot.boxes.push_back({s->name(), box});
    }
    return shot;
}

TEST(TurntablePicture, EveryModelIsDrawnWhereItStands) {
    fs::path previous = dataDirectory();
    setDataDirectory(fs::path(FIELDOPS_SOURCE_DIR) / "data");
    fs::path dir = fs::temp_directory_path() / ("fieldops-turntable-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Shot models = render(true, dir / "models.png");
    Shot empty = render(false, dir / "empty.png");
    ASSERT_EQ(models.image.width, empty.image.width);
    ASSERT_GE(models.boxes.size(), 12u); // two soldiers, six weapons, four machines
    for (auto& [name, box] : models.boxes) {
        ASSERT_LE(box[0], box[2]) << name << " has shapes";
        int changed = 0;
        // The box spans the shapes' positions, not their outlines, so it is widened by two pixels
        // and then clipped to the picture.
        for (int y = std::max(0, box[1] - 2); y <= std::min(models.image.height - 1, box[3] + 2); ++y)
            for (int x = std::max(0, box[0] - 2); x <= std::min(models.image.width - 1, box[2] + 2); ++x) {
                // Drops the lowest byte, alpha, leaving blue, green and red at shifts 0, 8 and 16.
                uint32_t a = models.image.at(x, y) >> 8, b = empty.image.at(x, y) >> 8;
                int d = 0;
                for (int shift : {0, 8, 16})
                    d = std::max(d, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
                // Counts a pixel when its most changed channel moved by more than 24: going from
                // (100, 100, 100) to (100, 130, 110) gives 30 and counts.
                changed += d > 24;
            }
        EXPECT_GT(changed, 40) << name << " is not visible at " << box[0] << "," << box[1] << " - " << box[2]
                               << "," << box[3];
    }
    fs::remove_all(dir);
    setDataDirectory(previous);
}

} // namespace
