// Input that reaches the game through the window's own event queue (keys, mouse motion, a mouse
// button), recorded there, replays headless to the state the window ended in. The window library
// runs on its offscreen driver, so no display is needed; the events are posted to its queue as a
// desktop would post them.
#include <SDL.h>

#include <atomic>

#include "../e2e/RunnerFixture.h"
#include "app/HeadlessRunner.h"
#include "app/WindowedGame.h"

namespace {

std::atomic<int> g_tick{0};

// One step of play every call, once the window is up and has taken the step before (so each
// lands in a frame of its own however slow the frames are); the last one closes the window.
Uint32 postNextEvent(Uint32 interval, void*) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return interval;
    SDL_Event e{};
    switch (g_tick++) {
    case 2:
    case 9:
        e.type = g_tick == 3 ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = SDLK_w;
        e.key.keysym.scancode = SDL_SCANCODE_W;
        break;
    case 4:
    case 5:
    case 6:
        e.type = SDL_MOUSEMOTION;
        e.motion.x = 100 + 20 * g_tick;
        e.motion.y = 90;
        e.motion.xrel = 20;
        e.motion.yrel = -3;
        break;
    case 7:
    case 8:
        e.type = g_tick == 8 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = 160;
        e.button.y = 90;
        break;
    case 12:
        e.type = SDL_QUIT;
        break;
    default:
        return interval;
    }
    SDL_PushEvent(&e);
    return e.type == SDL_QUIT ? 0 : interval;
}

} // namespace

TEST_F(Runner, InputFromTheWindowsEventsReplaysHeadlessToTheSameState) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    app::Options o;
    o.dataDir = std::string(FIELDOPS_SOURCE_DIR) + "/data";
    o.saveDir = dir / "save";
    o.scene = "PlayerTestYard";
    o.seed = 3;
    o.record = dir / "window.rec";
    app::WindowOptions w;
    w.width = 320;
    w.height = 180;
    SDL_TimerID timer = SDL_AddTimer(150, postNextEvent, nullptr);
    ASSERT_NE(timer, 0) << SDL_GetError();
    int code = app::runWindowedGame(o, w);
    SDL_RemoveTimer(timer);
    ASSERT_EQ(code, 0);
    ASSERT_GE(g_tick.load(), 12) << "the window closed before the last event";

    const std::string text = slurp(*o.record);
    json recording = json::parse(text);
    // W (119) down and up, the left button (323), the motion: all from the window's events.
    for (const char* event : {"[\"key\",119,1]", "[\"key\",119,0]", "[\"key\",323,1]", "[\"mouse_move\","})
        EXPECT_NE(text.find(event), std::string::npos) << event << " in " << text.substr(0, 600);

    Result again = launch({"--replay", o.record->string(), "--dump", (dir / "replayed.json").string()});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(dumpAt(dir / "replayed.json")["hash"], recording["endHash"]);
}
