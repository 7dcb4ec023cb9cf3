#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libbullet-dev libsdl2-dev libsqlite3-dev libpugixml-dev nlohmann-json3-dev
  libgl-dev libstb-dev fonts-dejavu-core
  libegl1 libegl-mesa0 libgl1-mesa-dri libtinygltf-dev
  clang-format
  dpkg-dev curl gpgv xz-utils debian-archive-keyring
)
bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
# The navigation library is built from its Debian source, as the browser build's is.
bash "$(dirname "$0")/web/fetch-libs.sh" recastnavigation
