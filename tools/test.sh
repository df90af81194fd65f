#!/usr/bin/env bash
# test.sh: installs what is missing, builds everything and runs every test.
# QUELLORBIT_BUILD_DIR chooses the build folder (default build-test); extra arguments are
# passed to cmake's configure step (for example -DQUELLORBIT_SANITIZE=ON).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUELLORBIT_BUILD_DIR:-$root/build-test}"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
