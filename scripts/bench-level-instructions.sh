#!/usr/bin/env bash
# Instructions per frame of the whole-level benchmark under callgrind: a count that a shared,
# loaded machine does not change. Level 5 with all its enemies, then the stress case.
# Usage: scripts/bench-level-instructions.sh BENCH_LEVEL_BINARY [FRAMES] [ENEMIES...]
set -euo pipefail
bench=$1
frames=${2:-120}
shift $(( $# > 1 ? 2 : 1 ))
cases=("0" "${@:-100}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for extra in "${cases[@]}"; do
  # Instrumented only while the measured frames run (the benchmark marks them; set-up and warming
  # run uninstrumented), and counted only inside the world's step: the bot's own thinking stands in
  # for the player, not for the game.
  valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no \
    "--toggle-collect=engine::World::step(float)" --callgrind-out-file="$out/cg.$extra" \
    "$bench" --instructions "$frames" --enemies "$extra" >"$out/run.$extra" 2>"$out/log.$extra" || {
    echo "bench_level failed under callgrind (enemies +$extra):" >&2
    tail -20 "$out/log.$extra" >&2
    exit 1
  }
  dump=$(ls "$out"/cg."$extra".* 2>/dev/null | head -1)
  [ -n "$dump" ] || { echo "callgrind wrote no dump of the measured frames" >&2; exit 1; }
  total=$(awk '/^(summary|totals):/ {print $2; exit}' "$dump")
  enemies=$(awk '{print $4}' "$out/run.$extra")
  name="level 5"
  [ "$extra" = 0 ] || name="level 5 + $extra (stress)"
  awk -v n="$name" -v t="$total" -v f="$frames" -v e="$enemies" \
    'BEGIN { printf "%-26s %3d enemies  %12.0f instructions per frame (%d frames)\n", n, e, t / f, f }'
done
