#!/usr/bin/env python3
"""Plays the bot from the main menu for many seeds, side by side, and prints a table.

  bot-sweep.py [--build build/dev] [--seeds 1-16] [--case level1|mission] [--jobs 6] [--logs DIR]

level1: the first level of the first mission, within its time. mission: the five levels one after
another, with a visit to the weapon store after each. Each row: the seed, won or lost (or where the
run stopped), the seconds of each level, and the grenades thrown, weapons picked up and bought.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONSENT = ('{"wait_frames": 1}, {"click": "Canvas/ConsentPanel/Box/AcceptButton"}, '
           '{"until": {"active": "PersistentServices/StoreManager"}}')
TO_LEVELS = ('{"wait_frames": 2}, {"click": "Canvas/MainMenuScreen/PlayButton"}, '
             '{"wait_frames": 20}')


def mission_one():
    def find(j):
        if isinstance(j, dict):
            if j.get("type") == "MissionManager":
                for m in j["fields"]["TotalMissions"]:
                    if m["MissionName"] == "MissionN1":
                        return m
            j = list(j.values())
        if isinstance(j, list):
            for v in j:
                r = find(v)
                if r:
                    return r
        return None

    with open(os.path.join(ROOT, "data/resources/PersistentServices.json")) as f:
        return find(json.load(f))


def play(build, seed, levels, shop, logs=None):
    mission = mission_one()
    work = tempfile.mkdtemp(prefix="botsweep")
    steps = [CONSENT, '{"until": {"scene": "MainMenuUI"}}']
    dumps = []
    for i in range(levels):
        dump = os.path.join(work, "level%d.json" % (i + 1))
        dumps.append(dump)
        steps += [TO_LEVELS,
                  '{"click": "Canvas/MissionSelectionScreen/MissionN1Panel/Grid/Level%d"}' % (i + 1),
                  '{"bot": {"until": "levelEnd", "timeout_seconds": %d, "results": "home"}}' %
                  mission["Timer"][i],
                  json.dumps({"dump": dump})]
        if shop:
            steps += ['{"bot": {"until": "shopped", "timeout_seconds": 30}}',
                      json.dumps({"dump": os.path.join(work, "shop%d.json" % (i + 1))})]
    script = os.path.join(work, "script.json")
    with open(script, "w") as f:
        f.write("[" + ", ".join(steps) + "]")
    r = subprocess.run([os.path.join(build, "bin/fieldops"), "--headless", "--data",
                        os.path.join(ROOT, "data"), "--save-dir", os.path.join(work, "save"),
                        "--seed", str(seed), "--script", script],
                       capture_output=True, text=True)
    if logs:
        os.makedirs(logs, exist_ok=True)
        with open(os.path.join(logs, "seed%d.txt" % seed), "w") as f:
            f.write(r.stderr)
    row = {"seed": seed, "code": r.returncode, "levels": [], "bought": []}
    for i, dump in enumerate(dumps):
        if not os.path.exists(dump):
            row["stopped"] = i + 1
            row["err"] = r.stderr.strip().splitlines()[-1:] if r.stderr.strip() else []
            break
        with open(dump) as f:
            bot = json.load(f)["bot"]
        row["levels"].append(bot)
        shopdump = os.path.join(work, "shop%d.json" % (i + 1))
        if shop and os.path.exists(shopdump):
            with open(shopdump) as f:
                row["bought"] += json.load(f)["bot"].get("bought", [])
    subprocess.run(["rm", "-rf", work])
    return row


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default=os.path.join(ROOT, "build/dev"))
    p.add_argument("--seeds", default="1-16")
    p.add_argument("--case", choices=["level1", "mission"], default="level1")
    p.add_argument("--jobs", type=int, default=6)
    p.add_argument("--logs", help="a folder for each run's error output")
    a = p.parse_args()
    lo, _, hi = a.seeds.partition("-")
    seeds = range(int(lo), int(hi or lo) + 1)
    levels, shop = (1, False) if a.case == "level1" else (5, True)
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        rows = list(pool.map(lambda s: play(a.build, s, levels, shop, a.logs), seeds))
    won = 0
    for row in rows:
        results = [b["result"] for b in row["levels"]]
        ok = len(results) == levels and all(x == "won" for x in results)
        won += ok
        times = " ".join("%s %.0fs" % (b["result"], b["seconds"]) for b in row["levels"])
        extra = " grenades %d pickups %d deaths %d" % (
            sum(b.get("grenades", 0) for b in row["levels"]),
            sum(b.get("pickups", 0) for b in row["levels"]),
            sum(b.get("deaths", 0) for b in row["levels"]))
        if shop:
            extra += " bought %s" % (",".join(row["bought"]) or "-")
        if "stopped" in row:
            extra += " | stopped in level %d: %s" % (row["stopped"], " ".join(row.get("err", [])))
        print("seed %2d %s | %s |%s" % (row["seed"], "WON " if ok else "LOST", times, extra))
    print("%s: %d of %d seeds won" % (a.case, won, len(rows)))
    return 0 if won == len(rows) else 1


if __name__ == "__main__":
    sys.exit(main())
