#!/usr/bin/env bash
# test.sh: installs every package (tools/install-deps.sh all), builds everything and runs every
# test. QUELLORBIT_BUILD_DIR chooses the build folder (default build-test), QUELLORBIT_JOBS the
# number of parallel jobs (default: one per processor); extra arguments are passed to cmake's
# configure step (for example -DQUELLORBIT_SANITIZE=ON).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUELLORBIT_BUILD_DIR:-$root/build-test}"
jobs="${QUELLORBIT_JOBS:-$(nproc)}"
"$root/tools/install-deps.sh" all
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
