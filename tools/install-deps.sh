#!/usr/bin/env bash
# install-deps.sh: installs the Debian packages (Debian 12) of one or more groups:
#   play    building and running the game (tools/play.sh)
#   server  play, plus building the tournament server
#   all     everything: the tests, the sanitizer, fuzzing and packaging checks, the browser tests
#           and the asset generator (tools/test.sh, .ci/run); the default
#   tools/install-deps.sh [play|server|all]...   (--list prints the group's packages and ends)
# Safe to run again: packages already installed are left alone, and apt is only called when
# something is missing. Runs as root, or through sudo otherwise.
set -euo pipefail

# The game: compiler and build tools (build-essential brings dpkg-dev, whose dpkg-shlibdeps
# and `file` let `cpack -G DEB` work in the player's tree), its libraries, gzip for the
# manual page and changelog, zlib for replays.
play_packages=(
    build-essential cmake ninja-build pkg-config file gzip
    libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libcurl4-openssl-dev libsqlite3-dev libx11-dev
    zlib1g-dev
)
# The tournament server's libraries (it connects to PostgreSQL through libpq; the database
# server itself is only needed by the tests).
server_packages=(libmicrohttpd-dev libsodium-dev libpq-dev)
test_packages=(
    # the formatting check (git lists the files), clang-tidy and the layer check (python3)
    clang-format clang-tidy git
    # the PostgreSQL tests start a cluster of their own
    postgresql-15
    # fuzzing: libFuzzer with clang; its runtime and the sanitizer runtimes are in libclang-rt
    clang libfuzzer-14-dev libclang-rt-14-dev
    # browser tests of the server's pages; the join link's test hands the link to xdg-open
    chromium chromium-driver python3-selenium xdg-utils
    # packaging checks: metainfo, .desktop, manual page, the Debian package
    appstream desktop-file-utils lintian man-db groff-base
    # the tests talk to the server by hand in places; the HTTPS tests and the fault suite make
    # certificates for the run
    curl openssl
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # the server's fault suite (tools/fault-suite): network namespaces and a bridge, partitions,
    # a delayed link (vde wirefilter), the documented nginx in front
    iproute2 nftables vde2 nginx
    # a virtual X display for the tests that open a real window
    xvfb xauth
    # the asset generator (tools/art)
    python3 python3-pil fonts-dejavu-core
)

usage() {
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
}

list_only=0
groups=()
for argument in "$@"; do
    case "$argument" in
        play | server | all) groups+=("$argument") ;;
        --list) list_only=1 ;;
        -h | --help)
            usage
            exit 0
            ;;
        *)
            echo "install-deps: unknown group '$argument' (play, server or all)" >&2
            exit 2
            ;;
    esac
done
[ ${#groups[@]} -eq 0 ] && groups=(all)

packages=()
for group in "${groups[@]}"; do
    case "$group" in
        play) packages+=("${play_packages[@]}") ;;
        server) packages+=("${play_packages[@]}" "${server_packages[@]}") ;;
        all) packages+=("${play_packages[@]}" "${server_packages[@]}" "${test_packages[@]}") ;;
    esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

if [ "$list_only" -eq 1 ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: every package of ${groups[*]} is installed"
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

# Installing nginx starts Debian's own on port 80; the fault suite runs nginx with a
# configuration of its own inside a namespace, so the system's is stopped and left disabled.
if printf '%s\n' "${missing[@]}" | grep -qx nginx; then
    if [ -d /run/systemd/system ]; then
        "${sudo_cmd[@]}" systemctl disable --now nginx >/dev/null 2>&1 || true
    else
        "${sudo_cmd[@]}" service nginx stop >/dev/null 2>&1 || true
        "${sudo_cmd[@]}" update-rc.d nginx disable >/dev/null 2>&1 || true
    fi
fi
