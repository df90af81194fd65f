#!/usr/bin/env bash
# fresh-debian-check.sh: proves that a bare Debian 12 machine builds, plays, packages and tests
# Quellorbit with nothing but the repository's own scripts. Run as root:
#   tools/fresh-debian-check.sh [--keep] DIR
# DIR must not exist yet. The script makes a minimal Debian 12 there (debootstrap minbase),
# clones this repository's committed HEAD into DIR/src, and inside a chroot:
#   1. lists what each package group of tools/install-deps.sh would bring (packages and
#      installed size), before anything is installed;
#   2. installs the play group, builds the game as tools/play.sh does and makes the Debian
#      package in that tree (cpack -G DEB);
#   3. runs `bash .ci/run`, which installs the rest.
# Everything is logged to DIR.log beside DIR; the figures of step 1 end up in DIR.sizes.
# QUELLORBIT_JOBS (default 5) limits the parallel jobs, QUELLORBIT_FRESH_TIMEOUT (seconds,
# default 14400) the whole chroot run. The mounts are always taken down again and the processes
# left in the chroot ended; DIR itself is removed afterwards unless --keep is given (only once
# nothing is mounted under it, and never across file systems).
set -euo pipefail

keep=0
dir=""
for argument in "$@"; do
    case "$argument" in
        --keep) keep=1 ;;
        -h | --help)
            sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
            exit 0
            ;;
        -*)
            echo "fresh-debian-check: unknown option '$argument'" >&2
            exit 2
            ;;
        *) dir="$argument" ;;
    esac
done
if [ -z "$dir" ]; then
    echo "fresh-debian-check: give the folder to make the Debian tree in (it must not exist)" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-debian-check: debootstrap and chroot need root" >&2
    exit 1
fi
if [ -e "$dir" ]; then
    echo "fresh-debian-check: '$dir' exists already; give a new folder" >&2
    exit 2
fi
for tool in debootstrap git findmnt; do
    if ! command -v "$tool" >/dev/null; then
        echo "fresh-debian-check: '$tool' is missing (apt-get install debootstrap git util-linux)" >&2
        exit 1
    fi
done

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$(dirname "$dir")"
dir="$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir")"
log="$dir.log"
sizes="$dir.sizes"
jobs="${QUELLORBIT_JOBS:-5}"
timeout="${QUELLORBIT_FRESH_TIMEOUT:-14400}"
mirror="${QUELLORBIT_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
security="${QUELLORBIT_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}"
mounted=()

say() { echo "fresh-debian-check: $*" | tee -a "$log"; }

# Ends the processes whose root is the chroot (by id), then takes the mounts down, innermost
# first; DIR goes only when nothing is left mounted under it.
cleanup() {
    local pid link i
    for pid in /proc/[0-9]*; do
        link="$(readlink "$pid/root" 2>/dev/null || true)"
        if [ "$link" = "$dir" ]; then kill -KILL "${pid#/proc/}" 2>/dev/null || true; fi
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}" || true
    done
    if findmnt -rn -o TARGET | grep -q "^$dir\(/\|$\)"; then
        echo "fresh-debian-check: still mounted under $dir; left in place" >&2
        return
    fi
    if [ "$keep" -eq 0 ] && [ -d "$dir" ]; then
        rm -rf --one-file-system "$dir"
    fi
}
trap cleanup EXIT

mount_into() {
    local target="$dir$1"
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

# The chroot's commands start with a clean environment.
chroot_env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb
    QUELLORBIT_JOBS="$jobs")
in_chroot() {
    chroot "$dir" /usr/bin/env -i "${chroot_env[@]}" "$@"
}

: >"$log"
say "debootstrap minbase bookworm from $mirror into $dir"
timeout --kill-after=60 1800 debootstrap --variant=minbase bookworm "$dir" "$mirror" >>"$log" 2>&1
cat >"$dir/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
cp /etc/resolv.conf "$dir/etc/resolv.conf"

say "cloning $(git -C "$root" rev-parse --short HEAD) into $dir/src"
git clone --quiet --no-hardlinks "$root" "$dir/src"

mount_into /proc -t proc proc
mount_into /sys -t sysfs sysfs
mount_into /dev --bind /dev
mount_into /dev/pts --bind /dev/pts
mount_into /dev/shm -t tmpfs -o mode=1777,size=2g tmpfs

# What each group brings to a fresh machine: the packages apt would install and the sum of their
# Installed-Size fields.
in_chroot apt-get update >>"$log" 2>&1
: >"$sizes"
for group in play server all; do
    in_chroot bash -c '
        cd /src
        apt-get -s install --no-install-recommends $(tools/install-deps.sh --list "$1") |
            awk "/^Inst /{print \$2}" >/tmp/group-packages
        count=$(wc -l </tmp/group-packages)
        kib=$(xargs -r apt-cache show --no-all-versions </tmp/group-packages |
            awk "/^Installed-Size:/{sum+=\$2} END{print sum+0}")
        printf "%s: %s packages, %s MiB installed\n" "$1" "$count" "$((kib / 1024))"
    ' group "$group" | tee -a "$sizes" "$log"
done

status=0
say "the play group, the game as tools/play.sh builds it, and its Debian package"
if ! timeout --kill-after=60 "$timeout" chroot "$dir" /usr/bin/env -i "${chroot_env[@]}" bash -c '
        set -e
        cd /src
        installed() { dpkg-query -W -f="\${Installed-Size}\n" | awk "{sum+=\$1} END{print sum}"; }
        before=$(installed)
        tools/install-deps.sh play
        echo "play group installed: $(( ($(installed) - before) / 1024 )) MiB more of packages"
        tools/play.sh --version
        cd build-play && cpack -G DEB && ls -l quellorbit_*.deb
    ' >>"$log" 2>&1; then
    say "FAILED: the play group's build or package"
    status=1
fi
grep '^play group installed' "$log" >>"$sizes" || true

say "bash .ci/run (CI=true, $jobs jobs)"
if ! timeout --kill-after=60 "$timeout" chroot "$dir" /usr/bin/env -i "${chroot_env[@]}" CI=true \
    bash -c 'cd /src && bash .ci/run' >>"$log" 2>&1; then
    say "FAILED: .ci/run (see $log)"
    status=1
fi
in_chroot dpkg-query -W -f='${Installed-Size}\n' | awk '{sum+=$1} END{printf "whole tree after .ci/run: %d MiB of packages\n", sum/1024}' | tee -a "$sizes" "$log"

if [ "$status" -eq 0 ]; then say "passed"; fi
exit "$status"
