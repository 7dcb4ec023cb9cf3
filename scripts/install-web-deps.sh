#!/usr/bin/env bash
# Installs the Debian packages the browser build and its test need, only those that are missing.
set -euo pipefail
exec bash "$(dirname "$0")/install-packages.sh" emscripten node-acorn chromium dpkg-dev python3 brotli
