// Plays the page as a player on a phone would: loads it in the system's headless chromium (never a
// downloaded browser), waits for the main menu, taps through consent, the store and a level start
// with touch events, reads the game's state through the page's dump, takes screenshots, and fails
// on any console error. Usage: node play.mjs [URL] (default: serves build/web itself).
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

function fail(why) {
  console.error("web test: " + why);
  process.exitCode = 1;
}

const steps = [
  // [what to tap, scene to wait for afterwards (or null), frames to let pass]
  ["Canvas/ConsentPanel/Box/AcceptButton", "MainMenuUI", 2],
  ["Canvas/MainMenuScreen/WeaponsButton", null, 15],
  ["Canvas/WeaponSelectionScreen/BackButton", null, 15],
  ["Canvas/MainMenuScreen/PlayButton", null, 15],
  ["Canvas/MissionSelectionScreen/MissionN1Panel/Grid/Level1", "MissionN1_Level1", 2],
];

async function main() {
  if (!fs.existsSync(path.join(root, "fieldops.wasm"))) throw new Error("no page in build/web: run `make web`");
  fs.mkdirSync(shots, { recursive: true });
  const server = process.argv[2] ? null : await serve();
  const url = process.argv[2] || `http://127.0.0.1:${server.address().port}/?nofullscreen&seed=1`;
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: "new",
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-sandbox", "--mute-audio"],
  });
  const errors = [];
  const lines = []; // the page's console, shown when the run fails
  const started = Date.now();
  try {
    const page = await browser.newPage();
    await page.emulate({ viewport: { width: 844, height: 390, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
                                     isLandscape: true }, userAgent: await browser.userAgent() });
    page.on("console", (m) => {
      if (m.type() === "error") errors.push(m.text());
      lines.push(m.text());
    });
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(url);
    await page.waitForFunction("window.fieldopsReady === true", { timeout: timeoutMs });
    const scene = async () => (await page.evaluate(() => window.fieldopsDump())).scene;
    const frame = async () => (await page.evaluate(() => window.fieldopsDump())).frame;
    const waitFrames = async (n) => {
      const until = (await frame()) + n;
      await page.waitForFunction((f) => window.fieldopsDump().frame >= f, { timeout: timeoutMs }, until);
    };
    await waitFrames(2);
    await page.screenshot({ path: path.join(shots, "00-start.png") });
    let i = 0;
    for (const [target, sceneAfter, frames] of steps) {
      const at = await page.waitForFunction((p) => window.fieldopsElementPoint(p), { timeout: timeoutMs }, target);
      const { x, y } = await at.jsonValue();
      console.log(`web test: tap ${target} at ${x.toFixed(0)}, ${y.toFixed(0)}`);
      await page.touchscreen.tap(x, y);
      if (sceneAfter)
        await page.waitForFunction((s) => window.fieldopsDump().scene === s, { timeout: timeoutMs }, sceneAfter);
      await waitFrames(frames);
      await page.screenshot({ path: path.join(shots, `${String(++i).padStart(2, "0")}-${target.split("/").pop()}.png`) });
    }
    if ((await scene()) !== "MissionN1_Level1") fail("the level did not start");
    const ms = await page.evaluate(() => window.fieldopsFrameMs());
    console.log(`web test: level started, ${await frame()} frames, last frame ${ms.toFixed(2)} ms of CPU, ` +
                `${((Date.now() - started) / 1000).toFixed(1)} s`);
  } catch (e) {
    console.error(lines.slice(-30).join("\n"));
    throw e;
  } finally {
    await browser.close();
    if (server) server.close();
  }
  for (const e of errors) fail("console error: " + e);
}

main().catch((e) => fail(e.message));
