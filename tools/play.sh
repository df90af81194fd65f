#!/usr/bin/env bash
# play.sh: installs what is missing, builds the game and starts it. Arguments go to the game
# (for example: tools/play.sh --scale 2).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" --target quellorbit -j"$(nproc)"
exec "$root/build/quellorbit" "$@"
