#!/usr/bin/env bash
# A static link (phones, the browser) keeps only what is called: the statically linked checker and
# game must know every component and asset type that the shared build registers, load every data
# file, and run.
set -euo pipefail
cd "$(dirname "$0")/.."
shared=build/dev/bin/fieldops-check
static=build/static/bin/fieldops-check
for exe in "$shared" "$static" build/static/bin/fieldops; do
    [[ -x $exe ]] || { echo "check-static: $exe is missing (build it first)" >&2; exit 1; }
done
if ! diff <("$shared" --list-types) <("$static" --list-types); then
    echo "check-static: the static build does not know every type (< shared only, > static only)" >&2
    exit 1
fi
"$static" data
save=$(mktemp -d)
trap 'rm -rf "$save"' EXIT
build/static/bin/fieldops --headless --data data --save-dir "$save" --frames 3 > /dev/null
echo "check-static: $("$static" --list-types | wc -l) types known to the static build"
