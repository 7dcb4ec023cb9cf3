#!/usr/bin/env bash
# Builds the browser build's libraries once into build/web-libs/prefix (skipped when done).
# JOBS limits the compile jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build/web-libs"
[ -f "$out/prefix/.done" ] && exit 0
bash "$root/scripts/web/fetch-libs.sh"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs:/usr/lib/nodejs}"
emcmake cmake -S "$root/scripts/web/libs" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSRC="$out/src" -DCMAKE_INSTALL_PREFIX="$out/prefix" >/dev/null
cmake --build "$out/build" -j "${JOBS:-4}"
cmake --install "$out/build" >/dev/null
# Header-only libraries come from the machine's Debian packages as they stand.
inc="$out/prefix/include"
for h in nlohmann stb tiny_gltf.h; do
  [ -e "/usr/include/$h" ] && cp -r "/usr/include/$h" "$inc/"
done
touch "$out/prefix/.done"
