#!/usr/bin/env bash
# Builds the browser build's libraries once into build/web-libs/prefix (skipped when done).
# JOBS limits the compile jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build/web-libs"
# The stamp names the build description, so a changed library list builds again.
stamp="$(cat "$root/scripts/web/libs/"* "$root/cmake/Elementary.cmake" "$0" | sha256sum | cut -d' ' -f1)"
[ "$(cat "$out/prefix/.done" 2>/dev/null)" = "$stamp" ] && exit 0
bash "$root/scripts/web/fetch-libs.sh"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs:/usr/lib/nodejs}"
emcmake cmake -S "$root/scripts/web/libs" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSRC="$out/src" -DCMAKE_INSTALL_PREFIX="$out/prefix" >/dev/null
cmake --build "$out/build" -j "${JOBS:-4}"
cmake --install "$out/build" >/dev/null
# Header-only libraries come from the machine's Debian packages as they stand (the renderer's GL
# declarations are the standard ones, whose types the browser's WebGL takes).
inc="$out/prefix/include"
mkdir -p "$inc/GL"
for h in nlohmann stb tiny_gltf.h; do
  cp -r "/usr/include/$h" "$inc/"
done
cp /usr/include/GL/glcorearb.h "$inc/GL/"
echo "$stamp" >"$out/prefix/.done"
