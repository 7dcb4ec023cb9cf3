// Plays the page as a player on a phone would: loads it in the system's headless chromium (never a
// downloaded browser), waits for the main menu, taps through consent, the store and a level start
// with touch events, reads the game's state through the page's dump, takes screenshots, and fails
// on any console error. Usage: node play.mjs [BASE-URL] (default: serves build/web itself).
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../build/web");
const shots = path.resolve(here, "../../build/web-test");
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
const timeoutMs = Number(process.env.TIMEOUT_MS || 120000);

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".css": "text/css",
                ".data": "application/octet-stream" };

function serve() {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
      const file = path.join(root, name === "/" ? "index.html" : name);
      // Nothing outside the page's folder is served.
      if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
      fs.createReadStream(file).pipe(res);
    });
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// The fields of every component of a type in a dump.
function fields(dump, type) {
  return dump.objects.flatMap((o) => o.components.filter((c) => c.type === type).map((c) => c.fields));
}

function fail(why) {
  console.error("web test: " + why);
  process.exitCode = 1;
}

const phone = { width: 844, height: 390, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true };

// A tab on the game in its own browser context (its own storage unless `context` is given), with
// the helpers the parts below use. Console errors are collected; the last lines are kept.
async function open(browser, base, query, context) {
  context = context || (await browser.createIncognitoBrowserContext());
  const page = await context.newPage();
  await page.emulate({ viewport: phone, userAgent: await browser.userAgent() });
  const tab = { page, context, errors: [], lines: [] };
  page.on("console", (m) => {
    if (m.type() === "error") tab.errors.push(m.text());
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
  tab.shot = (name) => page.screenshot({ path: path.join(shots, name + ".png") });
  await page.goto(`${base}/?nofullscreen&${query}`);
  await page.waitForFunction("window.fieldopsReady === true", { timeout: timeoutMs });
  await tab.waitFrames(2);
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

// From the start: consent, the store and back, the mission list, the first level, which runs.
async function playToLevel(tab) {
  await tab.shot("00-start");
  let i = 0;
  for (const [target, sceneAfter, frames] of menuToLevel) {
    await tab.tap(target);
    if (sceneAfter) await tab.waitScene(sceneAfter);
    await tab.waitFrames(frames);
    await tab.shot(`${String(++i).padStart(2, "0")}-${target.split("/").pop()}`);
  }
  const level = await tab.dump();
  if (level.scene !== "MissionN1_Level1") return fail("the level did not start");
  // The level runs: time passes, the player lives and every guard of the first mission stands.
  await tab.waitFrames(30);
  const later = await tab.dump();
  if (!(later.time > level.time)) fail(`the level's time stands still (${level.time} -> ${later.time})`);
  const guards = fields(later, "TestTarget");
  if (guards.length < 10 || guards.some((g) => !(g.health > 0))) fail(`guards: ${JSON.stringify(guards)}`);
  if (!(fields(later, "PlayerHealth")[0]?.health > 0)) fail("the player is not alive in the level");
  console.log(`web test: level 1 runs (${later.frame} frames, ${guards.length} guards standing)`);
}

// The enemies' arena: after the objective's start button, the soldiers on the navigation mesh
// find the player, leave their patrol and fire, and live.
async function enemyArena(tab) {
  const start = "InGameUI/ObjectivePanel/StartButton";
  await tab.page.waitForFunction((p) => window.fieldopsDump().objects.some((o) => o.path === p && o.active),
                                 { timeout: timeoutMs }, start);
  await tab.tap(start);
  await tab.page.waitForFunction(() => window.fieldopsDump().time > 0, { timeout: timeoutMs });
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

async function main() {
  if (!fs.existsSync(path.join(root, "fieldops.wasm"))) throw new Error("no page in build/web: run `make web`");
  fs.mkdirSync(shots, { recursive: true });
  const server = process.argv[2] ? null : await serve();
  const base = process.argv[2] || `http://127.0.0.1:${server.address().port}`;
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: "new",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-sandbox", "--mute-audio"],
  });
  const started = Date.now();
  const tabs = [];
  const run = async (name, query, part) => {
    const tab = await open(browser, base, query);
    tabs.push(tab);
    try {
      await part(tab);
    } catch (e) {
      console.error(tab.lines.slice(-30).join("\n"));
      throw new Error(`${name}: ${e.message}`);
    }
    for (const e of tab.errors) fail(`${name}: console error: ${e}`);
    await tab.context.close();
  };
  try {
    await run("menu to level", "seed=1", playToLevel);
    await run("enemy arena", "seed=1&scene=EnemyArena", enemyArena);
    console.log(`web test: passed in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } finally {
    await browser.close();
    if (server) server.close();
  }
}

main().catch((e) => fail(e.message));
