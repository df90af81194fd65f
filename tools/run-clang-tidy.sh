#!/usr/bin/env bash
# run-clang-tidy.sh: clang-tidy with the root's .clang-tidy over the project's own sources (the
# tracked .cpp files of base/ replay/ platform/ settings/ sound/ engine/ tournament/ game/ screens/ shell/ server/;
# not the tests, the benchmarks or generated files), one process per core. Any finding fails.
# QUELLORBIT_BUILD_DIR chooses the tree whose compile_commands.json is used (default
# build-tidy; configured here if it has none, which needs no build). CLANG_TIDY names the binary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUELLORBIT_BUILD_DIR:-$root/build-tidy}"
tidy="${CLANG_TIDY:-clang-tidy}"
cd "$root"
if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLORBIT_TESTS=OFF \
        -DQUELLORBIT_BENCH=OFF >/dev/null
fi
# -UNDEBUG: the analyser then sees the asserts, which state what the code already relies on.
git ls-files -z 'base/*.cpp' 'replay/*.cpp' 'platform/*.cpp' 'settings/*.cpp' 'sound/*.cpp' 'engine/*.cpp' 'tournament/*.cpp' \
    'game/*.cpp' 'screens/*.cpp' 'shell/*.cpp' 'server/*.cpp' |
    xargs -0 -n 4 -P "$(nproc)" "$tidy" -p "$build" --quiet --extra-arg=-UNDEBUG
