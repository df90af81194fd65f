#!/usr/bin/env bash
# install-deps.sh: installs every Debian package that building, running and testing Quellorbit
# need (Debian 12). Safe to run again: packages already installed are left alone, and apt is only
# called when something is missing. Runs as root, or through sudo otherwise.
set -euo pipefail

packages=(
    # build (git lists the files for the formatting check; clang-tidy and python3 for the checks)
    build-essential cmake ninja-build pkg-config clang-format clang-tidy python3 git
    # libraries of the game
    libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libcurl4-openssl-dev libsqlite3-dev libx11-dev
    # libraries of the tournament server, and its second storage engine with its server
    libmicrohttpd-dev libsodium-dev libpq-dev postgresql-15
    # fuzzing (libFuzzer with clang)
    clang libfuzzer-14-dev
    # browser tests of the server's pages
    chromium chromium-driver python3-selenium
    # packaging checks: metainfo, .desktop, manual page, the Debian package
    appstream desktop-file-utils lintian man-db groff-base dpkg-dev file gzip
    # the tests talk to the server by hand in places
    curl
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # a virtual X display for the tests that open a real window
    xvfb xauth
    # the asset generator (tools/art)
    python3 python3-pil fonts-dejavu-core
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: every package is installed"
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
