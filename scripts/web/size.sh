#!/usr/bin/env bash
# The page's download: each file of build/web as it stands, gzip'd (-9) and brotli'd (-q 11), and the
# total; fails when the total gzip'd is above the goal (MB, default 15).
set -euo pipefail
dir=${1:-build/web}
goal_mb=${2:-15}
[ -f "$dir/fieldops.wasm" ] || { echo "web size: no page in $dir (make web)" >&2; exit 1; }
have_brotli=1
command -v brotli >/dev/null || have_brotli=0
mb() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1048576 }'; }
printf "%-20s %10s %10s %10s\n" file "raw MB" "gzip MB" "brotli MB"
raw_total=0 gz_total=0 br_total=0
for f in "$dir"/*; do
    [ -f "$f" ] || continue
    case "$f" in *.gz | *.br) continue ;; esac
    raw=$(stat -c %s "$f")
    gz=$(gzip -9 -c "$f" | wc -c)
    br=0
    [ $have_brotli = 1 ] && br=$(brotli -q 11 -c "$f" | wc -c)
    raw_total=$((raw_total + raw)) gz_total=$((gz_total + gz)) br_total=$((br_total + br))
    printf "%-20s %10s %10s %10s\n" "$(basename "$f")" "$(mb "$raw")" "$(mb "$gz")" \
        "$([ $have_brotli = 1 ] && mb "$br" || echo -)"
done
printf "%-20s %10s %10s %10s\n" total "$(mb $raw_total)" "$(mb $gz_total)" \
    "$([ $have_brotli = 1 ] && mb $br_total || echo -)"
if [ "$gz_total" -gt $((goal_mb * 1048576)) ]; then
    echo "web size: the download is $(mb $gz_total) MB gzip'd, above the goal of $goal_mb MB" >&2
    exit 1
fi
echo "web size: $(mb $gz_total) MB gzip'd, within the goal of $goal_mb MB"
