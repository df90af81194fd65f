#!/usr/bin/env bash
# play.sh: installs what the game needs (tools/install-deps.sh play), builds the game in
# build-play and starts it. Arguments go to the game (for example: tools/play.sh --scale 2).
# The tree holds the game alone (no tests, benchmarks or tournament server), and
# `cd build-play && cpack -G DEB` makes its Debian package.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-play"
"$root/tools/install-deps.sh" play
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELLORBIT_SERVER=OFF -DQUELLORBIT_TESTS=OFF -DQUELLORBIT_BENCH=OFF
cmake --build "$build" --target quellorbit -j"${QUELLORBIT_JOBS:-$(nproc)}"
exec "$build/quellorbit" "$@"
