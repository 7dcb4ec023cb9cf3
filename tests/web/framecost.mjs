// A frame's CPU cost in the page (app/FrameCost: the world's step and the draw list, no drawing),
// several runs, each in a fresh tab, as bench_frame_cost measures it natively.
//   node framecost.mjs [--runs N] [--scene NAME] [--start OBJECT.OPERATION] [--native BENCH]
//                      [--profile TOP [--save FILE]]
// --native runs the desktop's bench_frame_cost on the same scene before each page run and prints
// the two side by side: the medians of the runs, by the clock and by CPU time.
// --profile samples a longer measurement in the last tab with the browser's profiler and prints
// the TOP functions by their own time (a page linked with names: make web-profile); --save writes
// the profile for the browser's developer tools.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { serve, launch } from "./serve.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const runs = Number(option("--runs", "3"));
const scene = option("--scene", "EnemyArena");
const start = option("--start", scene === "EnemyArena" ? "GameController.StartGame" : "");
const profileTop = Number(option("--profile", "0"));
const saveTo = option("--save", "");
const nativeBench = option("--native", "");

// One run of the desktop's benchmark on the scene: its figure by the clock and by CPU time.
function nativeRun() {
  const r = spawnSync(nativeBench, [start ? `${scene}:${start}` : scene], { encoding: "utf8" });
  const m = /mean ([\d.]+) ms.*; cpu ([\d.]+) ms/.exec(r.stdout);
  if (r.status !== 0 || !m) throw new Error(`${nativeBench}: ${r.status} ${r.stdout} ${r.stderr}`);
  console.log(`frame cost natively: ${r.stdout.trim()}`);
  return { meanMs: Number(m[1]), cpuMs: Number(m[2]) };
}
const timeoutMs = Number(process.env.TIMEOUT_MS || 180000);

function median(v) {
  return [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
}

// Each round's CPU time a frame, from the thread times of the page's marks in a trace.
function cpuRounds(trace, frames) {
  const marks = trace.traceEvents.filter((e) => e.name === "TimeStamp" && /^fieldops frames /.test(e.args?.data?.message))
    .sort((a, b) => a.ts - b.ts);
  const out = [];
  for (let i = 0; i + 1 < marks.length; i += 2) {
    const [b, e] = [marks[i], marks[i + 1]];
    if (!b.args.data.message.endsWith("begin") || !e.args.data.message.endsWith("end") || !(b.tts >= 0)) return [];
    out.push((e.tts - b.tts) / 1000 / frames);
  }
  return out;
}

function summary(c) {
  return `mean ${c.meanMs.toFixed(3)} ms, cpu ${c.cpuMs ? c.cpuMs.toFixed(3) : "?"} ms (logic ${c.logicMs.toFixed(3)}, frame building ${c.buildMs.toFixed(3)}), ` +
         `median ${c.medianMs.toFixed(3)}, p95 ${c.p95Ms.toFixed(3)} over ${c.frames} frames; ` +
         `rounds ${c.roundMeansMs.map((m) => m.toFixed(3)).join(" ")}; cpu rounds ` +
         c.roundCpuMs.map((m) => m.toFixed(3)).join(" ");
}

// Own time by function over a sampled profile, largest first.
function ownTimes(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const counts = new Map();
  for (const id of profile.samples) {
    const f = byId.get(id).callFrame;
    const name = f.functionName || `(${f.url ? "anonymous" : "program"})`;
    counts.set(name, (counts.get(name) || 0) + 1);
  }
  const total = profile.samples.length;
  return { total, rows: [...counts].sort((a, b) => b[1] - a[1]).map(([n, c]) => [n, c / total]) };
}

async function main() {
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await launch();
  const means = [], cpus = [], native = [];
  let leastRound = Infinity; // the least measured round of all runs: the figure least disturbed by a loaded machine
  try {
    for (let run = 0; run < runs; ++run) {
      if (nativeBench) native.push(nativeRun());
      const context = await browser.createIncognitoBrowserContext();
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
      const query = new URLSearchParams({ framecost: scene, start });
      await page.tracing.start({ categories: ["devtools.timeline"] });
      await page.goto(`${base}/?nofullscreen&${query}`);
      await page.waitForFunction("window.fieldopsReady === true", { timeout: timeoutMs });
      const c = await page.evaluate(() => window.fieldopsFrameCostResult);
      const trace = JSON.parse((await page.tracing.stop()).toString());
      if (!c || c.error || errors.length) throw new Error(`run ${run + 1}: ${JSON.stringify(c)} ${errors.join("\n")}`);
      c.roundCpuMs = cpuRounds(trace, c.frames);
      if (c.roundCpuMs.length === c.roundMeansMs.length) c.cpuMs = median(c.roundCpuMs.slice(c.warmRounds));
      means.push(c.meanMs);
      cpus.push(c.cpuMs);
      leastRound = Math.min(leastRound, ...c.roundMeansMs.slice(c.warmRounds));
      console.log(`frame cost in the page, ${scene}, run ${run + 1}: ${summary(c)}`);
      if (profileTop > 0 && run === runs - 1) {
        const cdp = await page.target().createCDPSession();
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.setSamplingInterval", { interval: 50 });
        await cdp.send("Profiler.start");
        await page.evaluate((s, o) => Module.ccall("fieldops_frame_cost", "string",
                                                   ["string", "string", "number", "number"], [s, o, 6000, 1]),
                            scene, start);
        const { profile } = await cdp.send("Profiler.stop");
        if (saveTo) fs.writeFileSync(saveTo, JSON.stringify(profile));
        const { total, rows } = ownTimes(profile);
        console.log(`own time, ${total} samples:`);
        for (const [name, share] of rows.slice(0, profileTop))
          console.log(`${(100 * share).toFixed(1).padStart(6)}%  ${name}`);
      }
      await context.close();
    }
    means.sort((a, b) => a - b);
    console.log(`frame cost in the page, ${scene}: ${means.map((m) => m.toFixed(3)).join(", ")} ms ` +
                `(least ${means[0].toFixed(3)}, median ${median(means).toFixed(3)}; ` +
                `least measured round ${leastRound.toFixed(3)}); cpu median ${median(cpus).toFixed(3)} ms`);
    if (native.length) {
      const [nm, nc] = [median(native.map((n) => n.meanMs)), median(native.map((n) => n.cpuMs))];
      console.log(`natively ${nm.toFixed(3)} ms, cpu ${nc.toFixed(3)} ms: the page takes ` +
                  `${(median(means) / nm).toFixed(2)}× by the clock, ${(median(cpus) / nc).toFixed(2)}× by CPU time`);
    }
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => {
  console.error("frame cost: " + e.message);
  process.exitCode = 1;
});
