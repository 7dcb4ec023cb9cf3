#!/usr/bin/env bash
# Fetches the Debian source packages of the libraries the browser build compiles itself, once,
# into build/web-libs/src. apt runs on a private configuration (its own state, cache and deb-src
# list under build/web-libs/apt), so the machine's apt set-up is never touched.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build/web-libs"
apt="$out/apt"
src="$out/src"
packages=(bullet sqlite3 pugixml recastnavigation)
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$src"

# The same archive and release the machine installs from, as deb-src.
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
cat >"$apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main
LIST
cat >"$apt/apt.conf" <<CONF
Dir::State "$apt";
Dir::State::Lists "$apt/lists";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt/cache";
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Debug::NoLocking "true";
APT::Sandbox::User "root";
CONF
export APT_CONFIG="$apt/apt.conf"

need=()
for p in "${packages[@]}"; do
  [ -f "$src/$p.done" ] || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0
[ -n "$(ls -A "$apt/lists" 2>/dev/null | grep -v partial || true)" ] || apt-get update -qq
for p in "${need[@]}"; do
  echo "fetching the source of $p"
  rm -rf "$src/$p" && mkdir -p "$src/$p"
  # A package the archive cannot give is reported and left out; the build says what it misses.
  if ! (cd "$src/$p" && apt-get source -qq --only-source "$p" >/dev/null); then
    echo "cannot fetch the source of $p from the archive" >&2
    rm -rf "${src:?}/$p"
    continue
  fi
  # The unpacked tree is the one folder apt-get source leaves beside the package files.
  dir="$(find "$src/$p" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  [ -n "$dir" ] || { echo "no source tree for $p" >&2; exit 1; }
  ln -sfn "$dir" "$src/$p/tree"
  touch "$src/$p.done"
done
