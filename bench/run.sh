#!/usr/bin/env bash
# Whole-process benchmark of stampix and dimpix, each measured against a floor program, against the
# peers a photographer would use instead and against the limit of its case, all in one run.
#
# Usage: bench/run.sh [N]      (N sample files per set, default 2000)
# Environment: ROUNDS (warm rounds, default 21), COLD_ROUNDS (cold rounds, default 5; 0 leaves the
# cold section out), BUILD_DIR (default build-bench in the repository), STAMPIX and DIMPIX
# (programs to time in place of the ones built here, e.g. another build).
#
# This script installs what is missing, builds, and hands the rest to bench/measure.py (Python 3,
# standard library only), which holds the rounds, the traces, the ratios and the targets (in one
# table at its top). It builds a Release build of the two programs, the floor programs, the limit
# program and the sample generator in a build directory of its own; measure.py writes two sample
# sets into a temporary directory (removed at the end): N typical camera files and N files
# without any date text, and then times, over all N files of a set in one process each:
#   floor                  open, one read of 4096 bytes by the system call, close per file
#                          (bench/floor.cpp)
#   stampix -c ""          the listing of the typical set, standard output to /dev/null
#   stampix rename         renaming a fresh hard-link copy of the typical set
#   dimpix                 the size lines of the typical set
#   floor, stampix -c ""   the same over the set without dates, where the scan reads everything
# beside them, where they are installed, the peers on the same files (jhead only on the files it
# reads: it stops the whole run at the first file it cannot parse): jhead -c and exiv2 for the
# listing, jhead -n, exiv2 mv and exiftool for the rename (exiftool on the first tenth of the
# copy, but on 200 files at least, or on all of them where there are fewer than 200), jhead and
# ImageMagick's identify for the sizes; the limit of each case (bench/limit.cpp: open, the reads
# that our program makes of each file, as strace saw them, close, and for the rename its
# renameat2; for the listing also a second limit with one lstat of each new name); and, for
# reference, the earlier floor (100000 bytes through an unbuffered stdio stream), the hard-link
# copy alone and copy-plus-rename in one command.
# Warm, it prints the median wall time, the time per file, the ratio to the floor of the same set
# and to the limit, the peak resident memory and the bytes read per file. Cold, every case and
# peer again, each run after sync and POSIX_FADV_DONTNEED on every sample file (untimed): the
# median time, the time per file, its ratio to jhead doing the same job and to the cold limit,
# and the KiB per file that the process read from the disk (read_bytes of /proc/PID/io). Then the
# targets with pass or fail, and the heap allocations counted by valgrind for 1 and for 100
# files, when valgrind is installed. Run as root, it installs the peers and tools that are
# missing; otherwise it skips their rows with a line saying so.
set -euo pipefail
export LC_ALL=C

count=${1:-2000}
rounds=${ROUNDS:-21}
cold_rounds=${COLD_ROUNDS:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}

if ! [[ $count =~ ^[1-9][0-9]*$ && $rounds =~ ^[1-9][0-9]*$ && $cold_rounds =~ ^[0-9]+$ ]]; then
    echo "usage: bench/run.sh [N]   (N and ROUNDS are positive whole numbers, COLD_ROUNDS a whole number)" >&2
    exit 2
fi

# --- Tools -------------------------------------------------------------------------------------
# Missing packages are installed only by root, where apt-get is; the package lists are brought up
# to date once, quietly, before the first install. A failed install says so on standard error,
# with apt-get's last lines, and returns non-zero.
can_install() { [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; }
apt_updated=false
apt_install() {
    local output
    if ! $apt_updated; then
        apt_updated=true
        output=$(DEBIAN_FRONTEND=noninteractive apt-get update -qq 2>&1) ||
            { echo "apt-get update failed:"; tail -n 3 <<<"$output"; } >&2
    fi
    if ! output=$(DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" 2>&1); then
        { echo "apt-get install $* failed:"; tail -n 3 <<<"$output"; } >&2
        return 1
    fi
}

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v python3 >/dev/null || missing+=(python3)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]} > 0)); then
    if ! can_install; then
        echo "bench/run.sh needs: ${missing[*]} (Debian: apt-get install ${missing[*]})" >&2
        exit 1
    fi
    apt_install "${missing[@]}" || exit 1
fi

# The peers and strace are optional: each that is missing and cannot be installed here (one
# package at a time, so that one failure leaves the others) takes its rows out of the report, with
# a line that says so.
declare -A package_of=([jhead]=jhead [exiv2]=exiv2 [exiftool]=libimage-exiftool-perl
    [identify]=imagemagick [strace]=strace)
optional=(jhead exiv2 exiftool identify strace)
has() { command -v "$1" >/dev/null; }
if can_install; then
    for tool in "${optional[@]}"; do
        has "$tool" || apt_install "${package_of[$tool]}" || true
    done
fi
for tool in "${optional[@]}"; do
    has "$tool" || echo "skipped: $tool is not installed (Debian: apt-get install ${package_of[$tool]})"
done

# --- Build -------------------------------------------------------------------------------------
echo "building in $build ..."
targets=(bench_floor bench_floor_100000 bench_limit make_samples)
[[ -n ${STAMPIX:-} ]] || targets+=(stampix)
[[ -n ${DIMPIX:-} ]] || targets+=(dimpix)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

exec python3 "$root/bench/measure.py" --count "$count" --rounds "$rounds" --cold-rounds "$cold_rounds" \
    --tools "$build/bin" --stampix "${STAMPIX:-$build/bin/stampix}" --dimpix "${DIMPIX:-$build/bin/dimpix}"

