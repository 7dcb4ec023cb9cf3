// The page around the game: loading progress, the save folder in the browser's storage, full
// screen and landscape on the first tap, pause on losing focus, and test hooks.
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
    printErr: (t) => console.warn(t),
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
        const seed = Number(params.get("seed") || "1");
        Module.ccall("fieldops_start", "number", ["number", "string"], [seed, params.get("scene") || ""]);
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

  // Saved state reaches browser storage when the page is hidden or closed.
  const save = () => { if (window.fieldopsReady) Module.ccall("fieldops_save_now", null, [], []); };
  document.addEventListener("visibilitychange", () => {
    paused.hidden = !document.hidden;
    if (document.hidden) save();
  });
  window.addEventListener("pagehide", save);
  window.addEventListener("blur", () => { paused.hidden = false; });
  window.addEventListener("focus", () => { paused.hidden = true; });

  // Full screen and landscape need a user gesture: the first tap asks for both.
  let asked = false;
  const ask = () => {
    if (asked || params.has("nofullscreen")) return;
    asked = true;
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
})();
