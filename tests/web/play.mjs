// Plays the page as a player on a phone would: loads it in the system's headless chromium (never a
// downloaded browser), waits for the main menu, taps through consent, the store and a level start
// with touch events, reads the game's state through the page's dump, takes screenshots, and fails
// on any console error. Usage: node play.mjs [BASE-URL] (default: serves build/web itself).
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { root, serve, launch } from "./serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const shots = path.resolve(here, "../../build/web-test");
// The desktop program that replays the page's recording.
const desktop = process.env.FIELDOPS || path.resolve(here, "../../build/dev/bin/fieldops");
const timeoutMs = Number(process.env.TIMEOUT_MS || 120000);

// The fields of every component of a type in a dump.
function fields(dump, type) {
  return dump.objects.flatMap((o) => o.components.filter((c) => c.type === type).map((c) => c.fields));
}

// A program run while the browser goes on being served (a blocked event loop would stall it).
function runProgram(program, args) {
  return new Promise((resolve) => {
    const child = spawn(program, args);
    let stdout = "", stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    child.on("error", (e) => resolve({ status: -1, stdout, stderr: stderr + String(e) }));
    child.on("close", (status) => resolve({ status, stdout, stderr }));
  });
}

function fail(why) {
  console.error("web test: " + why);
  process.exitCode = 1;
}

const phone = { width: 844, height: 390, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true };

// A tab on the game in its own browser context (its own storage unless `context` is given), with
// the helpers the parts below use. Console errors are collected; the last lines are kept.
// `expected` lists console errors the part provokes on purpose (patterns).
async function open(browser, base, query, { context, expected = [] } = {}) {
  context = context || (await browser.createIncognitoBrowserContext());
  const page = await context.newPage();
  await page.emulate({ viewport: phone, userAgent: await browser.userAgent() });
  // A browser that asks before giving motion sensors (as phones do): the page must ask on a tap.
  await page.evaluateOnNewDocument(() => {
    window.fieldopsMotionAsked = 0;
    DeviceOrientationEvent.requestPermission = () => {
      window.fieldopsMotionAsked++;
      return Promise.resolve("granted");
    };
  });
  const tab = { page, context, errors: [], lines: [], expectedSeen: [], lost: null, memory: null };
  // A renderer that dies unasked (the system short of memory kills renderers first) is told
  // apart from the page failing; crashes the test asks for are not losses.
  page.on("error", (e) => {
    if (!tab.crashing) tab.lost = tab.lost || String(e.message || e);
  });
  page.on("console", (m) => {
    if (m.type() === "error") {
      const e = expected.find((x) => x.test(m.text()));
      if (e) tab.expectedSeen.push(m.text());
      else tab.errors.push(m.text());
    }
    tab.lines.push(m.text());
  });
  page.on("pageerror", (e) => tab.errors.push(String(e)));
  tab.dump = () => page.evaluate(() => window.fieldopsDump());
  tab.waitFrames = async (n) => {
    const until = (await tab.dump()).frame + n;
    await page.waitForFunction((f) => window.fieldopsDump().frame >= f, { timeout: timeoutMs }, until);
  };
  tab.waitScene = (s) =>
    page.waitForFunction((s) => window.fieldopsDump().scene === s, { timeout: timeoutMs }, s);
  tab.tap = async (target) => {
    const at = await page.waitForFunction((p) => window.fieldopsElementPoint(p), { timeout: timeoutMs }, target);
    const { x, y } = await at.jsonValue();
    console.log(`web test: tap ${target} at ${x.toFixed(0)}, ${y.toFixed(0)}`);
    await page.touchscreen.tap(x, y);
  };
  // The page's memory: the program's (wasm) and the script heap's, in MB.
  tab.readMemory = async () => {
    tab.memory = await page.evaluate(() => ({
      wasm: Math.round(Module.HEAP8.length / 1048576),
      js: performance.memory ? Math.round(performance.memory.usedJSHeapSize / 1048576) : 0,
    }));
    return tab.memory;
  };
  tab.shot = (name) => page.screenshot({ path: path.join(shots, name + ".png") });
  tab.until = (fn, arg) => page.waitForFunction(fn, { timeout: timeoutMs }, arg);
  // The tab dies as a killed browser would: no hide, no close events, nothing more is saved.
  tab.crash = async () => {
    tab.crashing = true;
    const cdp = await page.target().createCDPSession();
    cdp.send("Page.crash").catch(() => {});
    await new Promise((r) => page.once("error", r));
  };
  await page.goto(`${base}/?nofullscreen&${query}`);
  await page.waitForFunction("window.fieldopsReady === true", { timeout: timeoutMs });
  if (!query.includes("framecost") && !query.includes("replay")) await tab.waitFrames(2);
  return tab;
}

const menuToLevel = [
  // [what to tap, scene to wait for afterwards (or null), frames to let pass]
  ["Canvas/ConsentPanel/Box/AcceptButton", "MainMenuUI", 2],
  ["Canvas/MainMenuScreen/WeaponsButton", null, 15],
  ["Canvas/WeaponSelectionScreen/BackButton", null, 15],
  ["Canvas/MainMenuScreen/PlayButton", null, 15],
  ["Canvas/MissionSelectionScreen/MissionN1Panel/Grid/Level1", "MissionN1_Level1", 2],
];

// The sound output and the motion sensors wait for the first tap; then the click of a button is
// heard, and orientation and motion events reach the game's gyroscope.
async function soundAndSensors(tab, before) {
  if (!before.audio) return fail("no sound output in the page");
  if (before.audio.state !== "suspended") fail(`sound is ${before.audio.state} before a tap`);
  if (before.asked !== 0) fail("the page asked for the motion sensors before a tap");
  await tab.until(() => window.fieldopsAudio().state === "running" && window.fieldopsMotionAsked === 1);
  // The button's click reaches the context's blocks.
  await tab.until(() => window.fieldopsAudio().peak > 0.01);
  const audio = await tab.page.evaluate(() => window.fieldopsAudio());
  console.log(`web test: sound runs after the first tap (was ${before.audio.state}): ${audio.rate} Hz, ` +
              `${audio.framesPulled} frames given, peak ${audio.peak.toFixed(3)}`);

  // Upright, turned a quarter to the west, tilted back 30 degrees; turning about x at 90 °/s.
  await tab.page.evaluate(() => {
    window.fieldopsAcceleration(); // nothing before this counts
    window.dispatchEvent(new DeviceOrientationEvent("deviceorientation", { alpha: 90, beta: 30, gamma: 0 }));
    window.dispatchEvent(new DeviceMotionEvent("devicemotion", {
      acceleration: { x: 0, y: 0, z: 0.980665 }, accelerationIncludingGravity: { x: 0, y: 0, z: 10.78731 },
      rotationRate: { alpha: 0, beta: 90, gamma: 0 }, interval: 16 }));
  });
  await tab.waitFrames(2);
  const g = await tab.page.evaluate(() => window.fieldopsGyro());
  // The attitude turns the device's top (y) to the west and 30 degrees up in the earth's frame.
  const [x, y, z, w] = g.attitude;
  const top = [2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)];
  if (!g.enabled || !near(top, [-Math.cos(Math.PI / 6), 0, 0.5])) fail(`gyro attitude ${JSON.stringify(g)}`);
  // The game reads screen axes: the page is in landscape with the phone's right side up, so the
  // phone's x (right in portrait) is the screen's y (up).
  if (!near(g.rotationRate, [0, Math.PI / 2, 0])) fail(`gyro rotation rate ${g.rotationRate}`);
  if (!near(g.gravity, [0, 0, -1]) || !near(g.userAcceleration, [0, 0, 0.1]))
    fail(`gyro gravity ${g.gravity}, user acceleration ${g.userAcceleration}`);
  await accelerometer(tab);
}

const near = (a, b) => a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) < 1e-3);
const standardGravity = 9.80665;

// The accelerometer as the desktop reads it: standard gravities, gravity included as the phone
// feels it (up at rest), in the screen's axes. The expected values are worked out from the
// phone's pose, not from the page's numbers.
async function accelerometer(tab) {
  const motion = (felt, user) => tab.page.evaluate((felt, user) => {
    window.dispatchEvent(new DeviceMotionEvent("devicemotion", {
      acceleration: { x: user[0], y: user[1], z: user[2] },
      accelerationIncludingGravity: { x: felt[0], y: felt[1], z: felt[2] }, rotationRate: { alpha: 0, beta: 0, gamma: 0 } }));
    return performance.now();
  }, felt.map((v) => v * standardGravity), user.map((v) => v * standardGravity));
  await tab.page.evaluate(() => window.fieldopsAcceleration()); // the readings above are done with
  // Held in landscape (right side up), upright and still: its own x (now up) feels 1 g. Then,
  // 150 ms on, leaning back 30 degrees and jerked 0.2 g toward its bottom edge (the screen's
  // right): its axes feel gravity's reaction along x and z, (cos 30°, -0.2, sin 30°).
  const sent = [await motion([1, 0, 0], [0, 0, 0])];
  await new Promise((r) => setTimeout(r, 150));
  sent.push(await motion([Math.cos(Math.PI / 6), -0.2, 0.5], [0, -0.2, 0]));
  await tab.waitFrames(2);
  const a = await tab.page.evaluate(() => window.fieldopsAcceleration());
  const g = await tab.page.evaluate(() => window.fieldopsGyro());
  // On the screen: first 1 g up; then up by cos 30°, out of the screen by sin 30°, 0.2 g right.
  const seen = [0.2, Math.cos(Math.PI / 6), 0.5];
  if (a.orientation !== "LandscapeLeft" || !near(a.acceleration, seen)) fail(`acceleration ${JSON.stringify(a)}`);
  const [first, second] = a.events;
  const gap = (sent[1] - sent[0]) / 1000;
  if (a.events.length !== 2 || !near(first.acceleration, [0, 1, 0]) || !near(second.acceleration, seen) ||
      Math.abs(second.deltaTime - gap) > 0.005)
    fail(`acceleration events ${JSON.stringify(a.events)} (sent ${gap.toFixed(3)} s apart)`);
  // Gravity pulls down the screen and into it; the jerk alone is the user's acceleration.
  if (!near(g.gravity, [0, -Math.cos(Math.PI / 6), -0.5]) || !near(g.userAcceleration, [0.2, 0, 0]))
    fail(`with the acceleration: gravity ${g.gravity}, user acceleration ${g.userAcceleration}`);

  // In every screen orientation the page reads the phone's pose on the screen's axes as the
  // desktop's sensor does (the desktop's test feeds the same poses).
  const turns = JSON.parse(fs.readFileSync(path.join(here, "../input/screen_turns.json"), "utf8"));
  const cdp = await tab.page.target().createCDPSession();
  const turn = (type, angle) => cdp.send("Emulation.setDeviceMetricsOverride", {
    width: phone.width, height: phone.height, deviceScaleFactor: phone.deviceScaleFactor, mobile: true,
    screenOrientation: { type, angle } });
  const degrees = 180 / Math.PI;
  const down = turns.seen.map((v) => -v);
  for (const t of turns.turns) {
    await turn(t.type, t.angle);
    await tab.page.evaluate((felt, rate) => window.dispatchEvent(new DeviceMotionEvent("devicemotion", {
      acceleration: { x: 0, y: 0, z: 0 }, accelerationIncludingGravity: { x: felt[0], y: felt[1], z: felt[2] },
      rotationRate: { alpha: rate[2], beta: rate[0], gamma: rate[1] } })),
      t.felt.map((v) => v * standardGravity), t.rate.map((v) => v * degrees));
    await tab.waitFrames(2);
    const b = await tab.page.evaluate(() => window.fieldopsAcceleration());
    const r = await tab.page.evaluate(() => window.fieldopsGyro());
    if (b.orientation !== t.orientation || !near(b.acceleration, turns.seen) || b.events.length !== 1 ||
        !near(r.rotationRate, turns.rateSeen) || !near(r.gravity, down))
      fail(`turned to ${t.orientation}: acceleration ${JSON.stringify(b)}, gyro ${JSON.stringify(r)}`);
  }
  await turn("landscapePrimary", 90);
  await tab.waitFrames(2);
  await cdp.detach();
  console.log(`web test: the accelerometer reads in standard gravities on the screen's axes, gravity ` +
              `included: ${a.acceleration.map((v) => v.toFixed(3))} held leaning back; the same pose read ` +
              `alike in ${turns.turns.map((t) => t.orientation).join(", ")}`);
}

// From the start: consent, the store and back, the mission list, the first level, which runs.
async function playToLevel(tab) {
  await tab.shot("00-start");
  // A phone's browser holds sound back until a gesture; this headless one may not, so it is held
  // here as a phone would: the page must bring it back on the tap.
  const before = await tab.page.evaluate(async () => {
    if (Module.fieldopsAudioContext) await Module.fieldopsAudioContext.suspend();
    return { audio: window.fieldopsAudio(), asked: window.fieldopsMotionAsked };
  });
  let i = 0;
  for (const [target, sceneAfter, frames] of menuToLevel) {
    await tab.tap(target);
    if (i === 0) await soundAndSensors(tab, before);
    if (sceneAfter) await tab.waitScene(sceneAfter);
    await tab.waitFrames(frames);
    await tab.shot(`${String(++i).padStart(2, "0")}-${target.split("/").pop()}`);
  }
  const level = await tab.dump();
  if (level.scene !== "MissionN1_Level1") return fail("the level did not start");
  // The level runs: after the objective's start the first wave's soldiers are out on the
  // navigation mesh, the player and every soldier alive.
  await startObjective(tab);
  const t0 = (await tab.dump()).time;
  await tab.until((t) => window.fieldopsDump().time > t + 3, t0);
  const later = await tab.dump();
  await tab.shot("06-level-running");
  const wave = later.objects.filter((o) => /^LevelContent\/Wave0\/[^/]+$/.test(o.path));
  const agents = fields(later, "SquadAgent");
  const health = fields(later, "HealthScript");
  if (wave.length < 3 || wave.some((o) => !o.active)) fail(`the first wave is not out: ${JSON.stringify(wave.map((o) => [o.path, o.active]))}`);
  if (agents.length < 10 || health.length < agents.length || health.some((h) => !(h.health > 0)))
    fail(`soldiers: ${agents.length}, health ${JSON.stringify(health.map((h) => h.health))}`);
  if (!(fields(later, "PlayerHealth")[0]?.health > 0)) fail("the player is not alive in the level");
  console.log(`web test: level 1 runs (${later.frame} frames, ${agents.length} soldiers alive, first wave ` +
              `${wave.length} out: ${wave.map((o) => fields({ objects: [o] }, "SquadAgent")[0]?.state).join(", ")})`);
}

// Taps the objective panel's start button once it shows.
async function startObjective(tab) {
  const start = "InGameUI/ObjectivePanel/StartButton";
  await tab.until((p) => window.fieldopsDump().objects.some((o) => o.path === p && o.active), start);
  await tab.tap(start);
  await tab.until(() => window.fieldopsDump().time > 0);
}

// The enemies' arena: after the objective's start button, the soldiers on the navigation mesh
// find the player, leave their patrol and fire, and live.
async function enemyArena(tab) {
  await startObjective(tab);
  const t0 = (await tab.dump()).time;
  await tab.page.waitForFunction((t) => window.fieldopsDump().time > t + 6, { timeout: timeoutMs }, t0);
  const d = await tab.dump();
  await tab.shot("10-arena");
  const agents = fields(d, "SquadAgent");
  const health = fields(d, "HealthScript");
  if (agents.length < 3) fail(`the arena has ${agents.length} squad agents`);
  if (health.length < 3 || health.some((h) => !(h.health > 0))) fail(`enemy health: ${JSON.stringify(health)}`);
  if (agents.some((a) => !a.alerted || a.state === "Patrol")) fail(`agents not fighting: ${JSON.stringify(agents)}`);
  const shots = agents.reduce((n, a) => n + a.shotsFired, 0);
  if (!(shots > 0)) fail("no agent fired");
  console.log(`web test: the arena fights: ${agents.length} squad agents alive ` +
              `(${agents.map((a) => a.state).join(", ")}), ${shots} shots`);
}

const prefsFile = "/save/fieldops-studio/fieldops/prefs.db";

// Taps `target` and kills the tab at once when the game has taken the tap: the page is stopped
// inside the very frame whose preferences changed (nothing of the page runs after that frame's
// work), then killed. Gives the preferences the game showed before and in that frame.
async function tapAndKill(tab, target) {
  const before = (await tab.dump()).prefs;
  const stopped = new Promise((resolve) => tab.page.on("console", (m) => {
    if (m.text().startsWith("web test: stopped ")) resolve(JSON.parse(m.text().slice(18)));
  }));
  await tab.page.evaluate((was) => {
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (f) => raf((t) => {
      f(t);
      const now = window.fieldopsDump().prefs;
      if (JSON.stringify(now) === was) return;
      console.log("web test: stopped " + JSON.stringify(now));
      for (;;); // the tab hangs here until it is killed
    });
  }, JSON.stringify(before));
  await tab.tap(target);
  const after = await stopped;
  // A hung page takes no orders: its renderer, the one process spinning, is killed.
  tab.crashing = true;
  const cdp = await tab.page.browser().target().createCDPSession();
  const cpu = async () => new Map((await cdp.send("SystemInfo.getProcessInfo")).processInfo
    .filter((p) => p.type === "renderer").map((p) => [p.id, p.cpuTime]));
  const first = await cpu();
  await new Promise((r) => setTimeout(r, 600));
  const grown = [...(await cpu())].map(([id, t]) => [id, t - (first.get(id) ?? t)]).sort((a, b) => b[1] - a[1]);
  await cdp.detach();
  if (!(grown[0]?.[1] > 0.1) || grown[1]?.[1] > grown[0][1] / 3)
    throw new Error(`no one renderer hung: CPU seconds grown ${JSON.stringify(grown)}`);
  const spinning = [grown[0][0]];
  const gone = new Promise((r) => tab.page.once("error", r));
  process.kill(spinning[0], "SIGKILL");
  await gone;
  return { before, after };
}

// Saved state: a setting the game acknowledged (the consent, the sound switched off) is in the
// browser's storage before the frame that made it ends, so a tab killed right then keeps it; a
// damaged store is moved aside on the next start and the game starts afresh; the moved file is
// kept in storage too.
async function savedState(tabs) {
  let tab = await tabs.open("seed=1");
  const consent = await tapAndKill(tab, "Canvas/ConsentPanel/Box/AcceptButton");
  if (consent.after.PrivacyPolicy === consent.before.PrivacyPolicy) fail(`the consent was not stored: ${JSON.stringify(consent)}`);
  tab = await tabs.open("seed=1", { context: tab.context });
  const kept = (await tab.dump()).prefs.PrivacyPolicy;
  if (kept !== consent.after.PrivacyPolicy) return fail(`after the killed tab the consent is ${kept}`);
  await tab.waitScene("MainMenuUI");
  const sound = await tapAndKill(tab, "Canvas/TopBar/SoundButton");
  const changed = Object.keys(sound.after).filter((k) => JSON.stringify(sound.after[k]) !== JSON.stringify(sound.before[k]));
  if (!changed.length) fail("the sound switch changed no preference");

  tab = await tabs.open("seed=1", { context: tab.context });
  const back = (await tab.dump()).prefs;
  for (const [k, v] of Object.entries(sound.after))
    if (JSON.stringify(back[k]) !== JSON.stringify(v)) fail(`after the killed tab ${k} is ${back[k]}, was ${v}`);
  console.log(`web test: the consent and the sound switch (${changed.join(", ")}) kept through tabs killed ` +
              `in the frame that made them (${Object.keys(back).length} preferences)`);

  // Damage the store behind the game's back and make sure storage has the damage.
  await tab.page.evaluate((file) => {
    FS.writeFile(file, "this is not a database\n");
    window.fieldopsSaveNow();
  }, prefsFile);
  await tab.until(() => window.fieldopsSaves().done.includes("page"));
  await tab.crash();

  const damaged = [/preferences file is damaged/];
  tab = await tabs.open("seed=1", { context: tab.context, expected: damaged });
  const listing = () => window.FS.readdir("/save/fieldops-studio/fieldops").filter((f) => f.includes(".damaged-")).sort();
  const aside = await tab.page.evaluate(listing);
  if (tab.expectedSeen.length !== 1) fail(`damage reported ${tab.expectedSeen.length} times`);
  // The store and its journal files, under one name.
  const main = aside.filter((f) => /^prefs\.db\.damaged-\d{8}-\d{6}(-\d+)?$/.test(f));
  if (main.length !== 1 || aside.some((f) => !f.startsWith(main[0]))) fail(`moved aside: ${aside}`);
  if ((await tab.dump()).prefs.PrivacyPolicy !== "consentRequired") fail("a damaged store did not start afresh");
  await tab.until(() => window.fieldopsSaves().done.length > 0);
  await tab.crash();
  tab = await tabs.open("seed=1", { context: tab.context });
  const still = await tab.page.evaluate(listing);
  if (JSON.stringify(still) !== JSON.stringify(aside)) fail(`the moved file is not in storage: ${still}`);
  console.log(`web test: a damaged store was moved aside to ${aside.join(", ")}`);
}

// Where two dumps first differ: the first object (by path) whose placement or components differ.
function firstDifference(a, b) {
  const byPath = new Map(b.objects.map((o) => [o.path, o]));
  for (const o of a.objects) {
    const p = byPath.get(o.path);
    if (!p) return `${o.path} only in the page`;
    const x = JSON.stringify(o), y = JSON.stringify(p);
    if (x !== y) {
      let i = 0;
      while (x[i] === y[i]) ++i;
      return `${o.path}: page ...${x.slice(Math.max(0, i - 80), i + 60)}... desktop ...${y.slice(Math.max(0, i - 80), i + 60)}...`;
    }
  }
  return a.objects.length !== b.objects.length ? "the desktop has more objects" : "outside the objects";
}

// The page's state after the first `frames` frames of a recording, played back in a fresh tab.
async function replayedInPage(browser, base, text, frames) {
  const tab = await open(browser, base, "replay");
  await tab.page.evaluate((t, n) => window.fieldopsReplay(t, n), text, frames);
  await tab.until(() => window.fieldopsReplayState()?.done);
  const state = await tab.page.evaluate(() => window.fieldopsReplayState());
  const dump = await tab.dump();
  await tab.context.close();
  return { state, dump };
}

// The same seed and input as the desktop, in a fight: the page records a run from the menu into
// level 1 (real taps, real frame times), starts the objective and lets the game's own bot fight
// (its input recorded as a player's) until it has shot, hit and killed; the desktop replays the
// recording headless and must end in the page's state.
async function sameAsDesktop(tab, browser, base) {
  for (const [target, sceneAfter, frames] of menuToLevel.filter(([t]) => !/Weapon|Back/.test(t))) {
    await tab.tap(target);
    if (sceneAfter) await tab.waitScene(sceneAfter);
    await tab.waitFrames(frames);
  }
  await startObjective(tab);
  await tab.page.evaluate(() => window.fieldopsBot(true));
  await tab.until(() => window.fieldopsBot(false).kills >= 2);
  await tab.waitFrames(30);
  const text = await tab.page.evaluate(() => window.fieldopsRecording());
  if (!text) return fail("the page gave no recording");
  const bot = await tab.page.evaluate(() => window.fieldopsBot(false));
  const end = await tab.dump();
  const pageHash = end.hash;
  const recording = JSON.parse(text);
  if (recording.endHash !== pageHash) fail(`the recording ends in ${recording.endHash}, the page in ${pageHash}`);
  if (!(bot.shots > 0 && bot.hits > 0 && bot.kills > 0)) fail(`no fight: ${JSON.stringify(bot)}`);
  const file = path.join(shots, "page-recording.json");
  fs.writeFileSync(file, text);
  if (!fs.existsSync(desktop)) return fail(`no desktop program at ${desktop} (make build)`);
  fs.writeFileSync(path.join(shots, "page-end.json"), JSON.stringify(end, null, 1));
  const desktopEnd = path.join(shots, "desktop-end.json");
  const r = await runProgram(desktop, ["--headless", "--replay", file, "--dump", desktopEnd]);
  const parted = /parted from the recording at frame \d+[^\n]*/.exec(r.stderr);
  if (r.status !== 0 && r.status !== 4)
    return fail(`the desktop's replay ended with ${r.status}: ${r.stderr.trim().split("\n").slice(-3)}`);
  if (!r.stdout.concat(r.stderr).includes(`Replay ended in the recorded state ${pageHash}`)) {
    const other = fs.existsSync(desktopEnd) ? JSON.parse(fs.readFileSync(desktopEnd, "utf8")) : null;
    // Where they part, the page plays its own recording again to that frame to show what differs.
    let where = "";
    if (parted && other) {
      const n = Number(/frame (\d+)/.exec(parted[0])[1]);
      const again = await replayedInPage(browser, base, text, n);
      fs.writeFileSync(path.join(shots, "page-parted.json"), JSON.stringify(again.dump, null, 1));
      where = `; the page's own replay ${JSON.stringify(again.state)}, first difference at frame ${n}: ` +
              firstDifference(again.dump, other);
    }
    return fail(`the desktop did not end in the page's state ${pageHash}` + (parted ? ` (${parted[0]})` : "") + where);
  }
  console.log(`web test: the desktop replays the page's fight (${end.frame} frames, ${bot.shots} shots, ` +
              `${bot.hits} hits, ${bot.kills} kills) to state ${pageHash}`);
}

// A frame's CPU cost in the page on the arena in a fight (the desktop: bench_frame_cost).
async function frameCost(tab) {
  const c = await tab.page.evaluate(() => window.fieldopsFrameCostResult);
  if (!c || c.error) return fail(`no frame cost: ${JSON.stringify(c)}`);
  console.log(`web test: frame cost in the page, EnemyArena: mean ${c.meanMs.toFixed(3)} ms (logic ` +
              `${c.logicMs.toFixed(3)}, frame building ${c.buildMs.toFixed(3)}), median ${c.medianMs.toFixed(3)}, ` +
              `p95 ${c.p95Ms.toFixed(3)} over ${c.frames} frames; rounds ` +
              c.roundMeansMs.map((m) => m.toFixed(3)).join(" "));
}

async function main() {
  if (!fs.existsSync(path.join(root, "fieldops.wasm"))) throw new Error("no page in build/web: run `make web`");
  fs.mkdirSync(shots, { recursive: true });
  const server = process.argv[2] ? null : await serve();
  const base = process.argv[2] || `http://127.0.0.1:${server.address().port}`;
  let browser = await launch([], 3 * timeoutMs);
  const started = Date.now();
  // Every tab's console errors fail the run; its last lines are shown when a part throws.
  const opened = [];
  const tabs = {
    open: async (query, options) => {
      const tab = await open(browser, base, query, options);
      opened.push(tab);
      return tab;
    },
  };
  // PARTS=name,name runs only the parts whose names contain one of them.
  const only = (process.env.PARTS || "").split(",").filter(Boolean);
  // The page's memory is checked after each part: growth past this is a fault of the page.
  const memoryLimitMb = Number(process.env.PAGE_MEMORY_LIMIT_MB || 1024);
  const closeTabs = async (list) => {
    for (const c of new Set(list.map((t) => t.context))) await c.close().catch(() => {});
  };
  const run = async (name, part, query, again = true) => {
    if (only.length && !only.some((p) => name.includes(p))) return;
    const first = opened.length;
    const t0 = Date.now();
    try {
      await part(query ? await tabs.open(query) : undefined);
      const last = opened.slice(first).at(-1);
      if (last) await last.readMemory();
    } catch (e) {
      const mine = opened.slice(first);
      const lost = mine.find((t) => t.lost) ||
                   (/Target closed|Session closed|has been closed|disconnected/i.test(e.message) ? mine.at(-1) : null);
      const memory = lost?.memory ? `, its memory at the last look ${lost.memory.wasm} MB program, ` +
                                    `${lost.memory.js} MB script` : "";
      // A tab the browser or the system took away is not the page failing: the part runs once more
      // in a fresh tab, and fails for real if that one goes too.
      if (lost && again) {
        console.log(`web test: ${name}: the tab was lost (${lost.lost || e.message}${memory}); running the part once more`);
        await closeTabs(mine);
        if (!browser.isConnected()) browser = await launch([], 3 * timeoutMs);
        return run(name, part, query, false);
      }
      for (const t of mine) console.error(t.lines.slice(-30).join("\n"));
      throw new Error(`${name}: ${e.message}${lost ? ` (the tab was lost: ${lost.lost || "closed"}${memory})` : ""}`);
    }
    const mine = opened.slice(first);
    for (const t of mine) for (const e of t.errors) fail(`${name}: console error: ${e}`);
    const peak = Math.max(0, ...mine.map((t) => t.memory?.wasm || 0));
    if (peak > memoryLimitMb) fail(`${name}: the page's program grew to ${peak} MB (limit ${memoryLimitMb} MB)`);
    console.log(`web test: ${name} done in ${((Date.now() - t0) / 1000).toFixed(1)} s` +
                (peak ? `, page memory ${peak} MB program, ${Math.max(...mine.map((t) => t.memory?.js || 0))} MB script` : ""));
    await closeTabs(mine);
  };
  try {
    await run("menu to level", playToLevel, "seed=1");
    await run("enemy arena", enemyArena, "seed=1&scene=EnemyArena");
    await run("saved state", () => savedState(tabs));
    await run("same as the desktop", (tab) => sameAsDesktop(tab, browser, base), "seed=7&record=hashes");
    await run("frame cost", frameCost, "framecost=EnemyArena&start=GameController.StartGame");
    const took = ((Date.now() - started) / 1000).toFixed(1);
    console.log(`web test: ${process.exitCode ? "FAILED" : "passed"} in ${took} s`);
  } finally {
    await browser.close();
    if (server) server.close();
  }
}

main().catch((e) => fail(e.message));
