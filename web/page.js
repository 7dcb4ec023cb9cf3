// The page around the game: loading progress, the save folder in the browser's storage, full
// screen, landscape, sound and the motion sensors' permission on the first tap, pause on losing
// focus, and test hooks.
"use strict";
(function () {
  const params = new URLSearchParams(location.search);
  const label = document.getElementById("label");
  const fill = document.getElementById("fill");
  const loading = document.getElementById("loading");
  const paused = document.getElementById("paused");
  const canvas = document.getElementById("canvas");

  window.Module = {
    canvas: canvas,
    print: (t) => console.log(t),
    // The game's own errors are the console's errors; its warnings and the rest warnings.
    printErr: (t) => (/^\[error\]/.test(t) ? console.error(t) : console.warn(t)),
    setStatus: (text) => {
      // "Downloading data... (12/34)"
      const m = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text || "");
      if (m) fill.style.width = (100 * Number(m[1]) / Math.max(1, Number(m[2]))).toFixed(1) + "%";
      if (text) label.textContent = text.replace(/\s*\(.*\)$/, "");
    },
    fieldopsFailed: (why) => {
      loading.hidden = false;
      label.textContent = "The game cannot start: " + why;
      console.error("fieldops: " + why);
    },
    fieldopsStarted: () => {
      loading.hidden = true;
      window.fieldopsReady = true;
    },
    onRuntimeInitialized: () => {
      label.textContent = "Loading saved state";
      FS.mkdir("/save");
      FS.mount(IDBFS, {}, "/save");
      FS.syncfs(true, (err) => {
        if (err) console.warn("fieldops: no saved state from browser storage: " + err);
        if (params.has("framecost")) return frameCost();
        // ?replay: the page waits for fieldopsReplay(text) instead of starting a game.
        if (params.has("replay")) {
          loading.hidden = true;
          window.fieldopsReady = true;
          return;
        }
        const seed = Number(params.get("seed") || "1");
        Module.ccall("fieldops_start", "number", ["number", "string", "number"],
                     [seed, params.get("scene") || "",
                      params.get("record") === "hashes" ? 2 : params.has("record") ? 1 : 0]);
      });
    },
  };

  // The state of the game, as the desktop's headless runner dumps it.
  window.fieldopsDump = () => JSON.parse(Module.ccall("fieldops_dump", "string", [], []));
  // Where a UI element (by path) is on the page, in CSS pixels, or null.
  window.fieldopsElementPoint = (path) => {
    const t = Module.ccall("fieldops_element_point", "string", ["string"], [path]);
    if (!t) return null;
    const [x, y] = t.split(" ").map(Number);
    return { x, y };
  };
  window.fieldopsFrameMs = () => Module.ccall("fieldops_frame_ms", "number", [], []);
  // The run's recording (with ?record), which ends it: the desktop replays it to the same state.
  window.fieldopsRecording = () => Module.ccall("fieldops_recording", "string", [], []);
  // Plays a recording (the desktop's --record file) in the page, its first `frames` frames (0: all).
  window.fieldopsReplay = (text, frames) =>
    Module.ccall("fieldops_replay", "number", ["string", "number"], [text, frames || 0]);
  window.fieldopsReplayState = () => JSON.parse(Module.ccall("fieldops_replay_state", "string", [], []));
  // The game's own bot plays on (`start`); what it has done so far.
  window.fieldopsBot = (start) => JSON.parse(Module.ccall("fieldops_bot", "string", ["number"], [start ? 1 : 0]));
  window.fieldopsGyro = () => JSON.parse(Module.ccall("fieldops_gyro", "string", [], []));
  window.fieldopsAcceleration = () => JSON.parse(Module.ccall("fieldops_acceleration", "string", [], []));
  window.fieldopsAudio = () => {
    const a = JSON.parse(Module.ccall("fieldops_audio", "string", [], []));
    if (a) a.state = Module.fieldopsAudioContext ? Module.fieldopsAudioContext.state : "none";
    return a;
  };
  // Copies of the save folder into browser storage, by reason ("prefs", "timer", "page").
  window.fieldopsSaves = () => Module.fieldopsSave || { busy: false, started: [], done: [] };

  // ?framecost=SCENE[&start=OBJECT.OPERATION]: measures a frame's CPU cost there instead of playing
  // (the desktop's frame cost benchmark does the same work).
  function frameCost() {
    const t = Module.ccall("fieldops_frame_cost", "string", ["string", "string", "number", "number"],
                           [params.get("framecost"), params.get("start") || "", 0, 0]);
    window.fieldopsFrameCostResult = JSON.parse(t);
    loading.hidden = true;
    window.fieldopsReady = true;
  }

  // Saved state reaches browser storage when the page is hidden or closed.
  const save = () => { if (window.fieldopsReady) Module.ccall("fieldops_save_now", null, [], []); };
  window.fieldopsSaveNow = save;
  document.addEventListener("visibilitychange", () => {
    paused.hidden = !document.hidden;
    if (document.hidden) save();
  });
  window.addEventListener("pagehide", save);
  window.addEventListener("blur", () => { paused.hidden = false; });
  window.addEventListener("focus", () => { paused.hidden = true; });

  // Full screen, landscape, sound and the motion sensors need a user gesture: the first tap asks
  // for them all (sound resumes at any later gesture too, should the browser suspend it).
  let asked = false;
  const ask = () => {
    const audio = Module.fieldopsAudioContext;
    if (audio && audio.state === "suspended") audio.resume().catch(() => {});
    if (asked) return;
    asked = true;
    const motion = window.DeviceOrientationEvent;
    if (motion && typeof motion.requestPermission === "function") {
      motion.requestPermission()
        .then((answer) => { if (answer !== "granted") console.warn("fieldops: no motion sensors: " + answer); })
        .catch((e) => console.warn("fieldops: no motion sensors: " + e));
    }
    if (params.has("nofullscreen")) return;
    const el = document.documentElement;
    const request = el.requestFullscreen || el.webkitRequestFullscreen;
    if (request) {
      Promise.resolve(request.call(el, { navigationUI: "hide" }))
        .then(() => screen.orientation && screen.orientation.lock && screen.orientation.lock("landscape"))
        .catch(() => {});
    }
    canvas.focus();
  };
  canvas.addEventListener("touchstart", ask, { passive: true });
  canvas.addEventListener("mousedown", ask);
  document.addEventListener("keydown", ask);
})();
