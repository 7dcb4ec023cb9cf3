#!/usr/bin/env bash
# Fetches the Debian source packages of the libraries the browser build compiles itself (the
# packages named as arguments, else all), once, into build/web-libs/src; the desktop build compiles
# the navigation library from there too. apt runs on a private configuration (its own state, cache and deb-src
# list under build/web-libs/apt), so the machine's apt set-up is never touched.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build/web-libs"
apt="$out/apt"
src="$out/src"
packages=(bullet sqlite3 pugixml recastnavigation)
[ $# -gt 0 ] && packages=("$@")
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

# When apt-get source cannot fetch a package (a mirror that no longer serves a release's files),
# its newest original tarball is taken from a signed source index instead: the index's InRelease
# signature is checked with the Debian archive keyring, the index against the SHA-256 the signed
# file gives, the tarball against the SHA-256 the index gives. Any mismatch refuses the package.
archive="http://deb.debian.org/debian"
keyring="/usr/share/keyrings/debian-archive-keyring.gpg"
fallback_suites=(${WEB_SOURCE_FALLBACK_SUITES:-sid})

# Prints the verified, decompressed main/source index of suite $1 into file $2.
signed_sources() {
  local s="$1" out="$2" work="$apt/fallback/$1"
  mkdir -p "$work"
  curl -fsSL --retry 2 -o "$work/InRelease" "$archive/dists/$s/InRelease" || return 1
  # Only what the signature covers is read afterwards.
  gpgv --quiet --keyring "$keyring" --output "$work/Release" "$work/InRelease" 2>"$work/gpgv.log" || {
    echo "the InRelease of $s does not verify with $keyring:" >&2
    cat "$work/gpgv.log" >&2
    return 1
  }
  local until
  until="$(sed -n 's/^Valid-Until: //p' "$work/Release")"
  if [ -n "$until" ] && [ "$(date -d "$until" +%s 2>/dev/null || echo 0)" -lt "$(date +%s)" ]; then
    # A stale mirror: the hashes still pin the files, only newer uploads may be missing.
    echo "note: the signed index of $s expired on $until (the mirror is not current)" >&2
  fi
  local want
  want="$(awk '/^SHA256:/{f=1;next} /^[^ ]/{f=0} f && $3=="main/source/Sources.xz"{print $1}' "$work/Release")"
  [[ "$want" =~ ^[0-9a-f]{64}$ ]] || { echo "no SHA-256 for main/source/Sources.xz in $s" >&2; return 1; }
  curl -fsSL --retry 2 -o "$work/Sources.xz" "$archive/dists/$s/main/source/Sources.xz" || return 1
  echo "$want  $work/Sources.xz" | sha256sum --quiet -c - || {
    echo "main/source/Sources.xz of $s does not match its signed SHA-256" >&2
    return 1
  }
  xz -dc "$work/Sources.xz" >"$out.part" && mv "$out.part" "$out"
}

# Fetches, checks and unpacks the newest original tarball of package $1 into $2.
fetch_from_index() {
  local p="$1" dest="$2" s best="" best_dir="" best_file="" best_sum=""
  for s in "${fallback_suites[@]}"; do
    local index="$apt/fallback/$s.Sources"
    [ -s "$index" ] || signed_sources "$s" "$index" || continue
    # Version, directory, then the orig tarball's SHA-256 and name, one stanza a line.
    while IFS=$'\t' read -r version dir sum file; do
      [ -n "$file" ] || continue
      if [ -z "$best" ] || dpkg --compare-versions "$version" gt "$best"; then
        best="$version" best_dir="$dir" best_sum="$sum" best_file="$file"
      fi
    done < <(awk -v RS= -v FS='\n' -v pkg="$p" '
      $1 == "Package: " pkg {
        v = ""; d = ""; sum = ""; name = ""; inside = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Version: /) v = substr($i, 10)
          else if ($i ~ /^Directory: /) d = substr($i, 12)
          if ($i ~ /^Checksums-Sha256:/) { inside = 1; continue }
          if ($i !~ /^ /) inside = 0
          if (inside) {
            split(substr($i, 2), f, " ")
            if (f[3] ~ /\.orig\.tar\.(gz|xz|bz2)$/) { sum = f[1]; name = f[3] }
          }
        }
        print v "\t" d "\t" sum "\t" name
      }' "$index")
  done
  [ -n "$best" ] || { echo "no $p in the signed source index (${fallback_suites[*]})" >&2; return 1; }
  # Names from the index become a URL and a file name: only plain ones are taken.
  if ! [[ "$best_dir" =~ ^pool/[A-Za-z0-9+._/-]+$ && "$best_dir" != *..* && "$best_file" =~ ^[A-Za-z0-9+._~-]+$ &&
          "$best_sum" =~ ^[0-9a-f]{64}$ ]]; then
    echo "the signed index gives an unusable entry for $p" >&2
    return 1
  fi
  echo "fetching $p $best from the signed source index"
  curl -fsSL --retry 2 -o "$dest/$best_file" "$archive/$best_dir/$best_file" || return 1
  echo "$best_sum  $dest/$best_file" | sha256sum --quiet -c - || {
    echo "$best_file does not match the SHA-256 of the signed index: refused" >&2
    rm -f "$dest/$best_file"
    return 1
  }
  mkdir -p "$dest/unpacked"
  tar -xf "$dest/$best_file" -C "$dest/unpacked" --no-same-owner --no-same-permissions
}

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
  if (cd "$src/$p" && apt-get source -qq --only-source "$p" >/dev/null); then
    # The unpacked tree is the one folder apt-get source leaves beside the package files.
    dir="$(find "$src/$p" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  else
    echo "apt-get source cannot fetch $p; trying the signed source index" >&2
    rm -rf "${src:?}/$p" && mkdir -p "$src/$p"
    if ! fetch_from_index "$p" "$src/$p"; then
      echo "cannot fetch the source of $p from the archive" >&2
      rm -rf "${src:?}/$p"
      continue
    fi
    dir="$(find "$src/$p/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  fi
  [ -n "$dir" ] || { echo "no source tree for $p" >&2; exit 1; }
  ln -sfn "$dir" "$src/$p/tree"
  touch "$src/$p.done"
done
