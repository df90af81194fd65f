#!/usr/bin/env bash
# fuzz.sh: builds every libFuzzer target (clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# in build-fuzz) and runs each one for a bounded time on a copy of its seed corpus.
#   tools/fuzz.sh [--seconds N | --minutes N] [TARGET...]
# Default: 20 seconds a target (what CI runs: the stage stays within about five minutes).
# Each target first replays every file of its seed corpus (tests/fuzz/corpus/<target>/, each
# one whole: crashes found before stay there as regression cases), then fuzzes with the extra libFuzzer flags of tests/fuzz/options/<target>.txt if there
# is one. A crash stops that target; its reproducer is kept in build-fuzz/findings/<target>/ and
# the script ends non-zero after running the others.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUELLORBIT_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds=20
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --minutes) seconds=$(( $2 * 60 )); shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        -*) echo "fuzz.sh: unknown option '$1'" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: the time must be a whole number" >&2; exit 2 ;; esac

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELLORBIT_FUZZ=ON -DQUELLORBIT_TESTS=OFF -DQUELLORBIT_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all -j"${QUELLORBIT_JOBS:-$(nproc)}"
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < "$build/fuzz-targets.txt"
fi
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz.sh: no fuzz targets"
    exit 0
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    seeds="$root/tests/fuzz/corpus/$target"
    if [ -d "$seeds" ]; then
        cp -r "$seeds/." "$corpus/"
    fi
    flags=()
    if [ -f "$root/tests/fuzz/options/$target.txt" ]; then
        read -r -a flags < "$root/tests/fuzz/options/$target.txt"
    fi
    echo "== fuzz $target for $seconds s"
    # The seeds, each one whole (fuzzing may cut inputs to a shorter maximum length).
    if [ -n "$(ls -A "$seeds" 2>/dev/null)" ] && ! "$build/fuzz/$target" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
        "$seeds"/* >"$build/$target.replay.log" 2>&1; then
        tail -40 "$build/$target.replay.log"
        failed+=("$target")
        continue
    fi
    # -close_fd_mask=2: the targets' own messages (a hive moved aside, ...) stay out of the log;
    # sanitizer and libFuzzer reports still reach it.
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
        "${flags[@]}" -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" 2>"$build/$target.log"; then
        tail -40 "$build/$target.log"
        failed+=("$target")
    else
        grep -E "stat::number_of_executed_units|cov:" "$build/$target.log" | tail -2 || true
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz.sh: crashes in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz.sh: every target ran clean"
