// Serves build/web on a free port of 127.0.0.1 for the page's scripts, and launches the system's
// headless chromium (never a downloaded browser) the way they all use it.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
// WEB_ROOT serves another build of the page (the profiling one).
export const root = path.resolve(process.env.WEB_ROOT || path.resolve(here, "../../build/web"));

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".css": "text/css",
                ".data": "application/octet-stream" };

// A page isolated from other origins gets the browser's fine clock (microseconds, not 0.1 ms).
export const isolated = { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp" };

export function serve(folder = root) {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
      const file = path.join(folder, name === "/" ? "index.html" : name);
      // Nothing outside the page's folder is served.
      if (!file.startsWith(folder + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream", ...isolated });
      fs.createReadStream(file).pipe(res);
    });
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// CHROMIUM_ARGS adds flags, e.g. for trying the engine's compiler tiers.
export function launch(extraArgs = [], protocolTimeout = 180000) {
  const more = (process.env.CHROMIUM_ARGS || "").split(" ").filter(Boolean);
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: "new",
    protocolTimeout,
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-sandbox", "--mute-audio", ...extraArgs, ...more],
  });
}
