#!/usr/bin/env bash
# Whole-process benchmark of stampix and dimpix, each measured against a floor program in one run.
#
# Usage: bench/run.sh [N]      (N sample files per set, default 2000)
# Environment: ROUNDS (timed rounds, default 21), BUILD_DIR (default build-bench in the repository),
# STAMPIX and DIMPIX (programs to time in place of the ones built here, e.g. another build).
#
# The script builds a Release build of the two programs, the floor program and the sample
# generator in a build directory of its own, writes two sample sets into a temporary
# directory (removed at the end): N typical camera files and N files without any date text, and
# then times, over all N files of a set in one process each:
#   floor                  open, one read of 100000 bytes, close per file (bench/floor.cpp)
#   stampix -c ""          the listing of the typical set, standard output to /dev/null
#   stampix rename         renaming a fresh hard-link copy of the typical set
#   dimpix                 the size lines of the typical set
#   floor, stampix -c ""   the same over the set without dates, where the scan reads everything
# and, for reference, the floor with a read of 4096 bytes in place of 100000, the hard-link copy
# alone and copy-plus-rename in one command.
# It prints the median wall time, the time per file, the ratio to the floor of the same set, the
# peak resident memory and the targets with pass or fail; then the heap allocations counted by
# valgrind for 1 and for 100 files, when valgrind is installed.
set -euo pipefail
export LC_ALL=C

count=${1:-2000}
rounds=${ROUNDS:-21}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}

if ! [[ $count =~ ^[1-9][0-9]*$ && $rounds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bench/run.sh [N]   (N and ROUNDS are positive whole numbers)" >&2
    exit 2
fi

# --- Tools -------------------------------------------------------------------------------------
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]} > 0)); then
    if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
        apt-get install -y "${missing[@]}" >/dev/null
    else
        echo "bench/run.sh needs: ${missing[*]} (Debian: apt-get install ${missing[*]})" >&2
        exit 1
    fi
fi

# --- Build -------------------------------------------------------------------------------------
echo "building in $build ..."
targets=(bench_floor bench_floor_4096 make_samples)
[[ -n ${STAMPIX:-} ]] || targets+=(stampix)
[[ -n ${DIMPIX:-} ]] || targets+=(dimpix)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null
tools=$build/bin
floor=$tools/bench_floor
stampix=$(realpath "${STAMPIX:-$build/bin/stampix}")
dimpix=$(realpath "${DIMPIX:-$build/bin/dimpix}")

# --- Samples -----------------------------------------------------------------------------------
# The sets live in a temporary directory, which is also the working directory from here on, so
# that operands are short relative names (t/IMG_0001.JPG) and N of them fit in one argument.
work=$(mktemp -d)
trap 'cd /; rm -rf "$work"' EXIT
cd "$work"
# r holds the same bytes as t in files of its own: the rename case links and renames copies of
# r, never of t. A link or rename changes the ctime of the file's inode, and on a file system
# mounted relatime the next read of the inode then writes its atime; were the copies linked to
# t, whichever case came next would pay for 2000 such writes.
mkdir t n r
"$tools/make_samples" t "$count"
"$tools/make_samples" r "$count"
"$tools/make_samples" n "$count" no-date
typical=(t/*.JPG)
no_date=(n/*.JPG)
copy=("${typical[@]/#t/c}")


# --- Sanity: what the programs do with the sets ------------------------------------------------
listed=$("$stampix" -c "" "${typical[@]}" | wc -l)
listed_no_date=$("$stampix" -c "" "${no_date[@]}" | wc -l)
sized=$("$dimpix" "${typical[@]}" | wc -l)
rm -rf c && cp -al r c && "$stampix" "${copy[@]}"
renamed=$(find c -name '20*' | wc -l)
rm -rf c
dated=$((count - count / 10))
echo "sets: $count typical files ($dated with a date), $count without dates, in $work"
echo "stampix -c \"\" listed $listed typical files (expected $dated) and $listed_no_date without dates (expected 0)"
echo "stampix renamed $renamed of the copy (expected $dated); dimpix wrote $sized size lines (expected at least $count)"
for program in "$floor" "$stampix" "$dimpix"; do
    echo "$(basename "$program") links: $(ldd "$program" | awk '$1 !~ /^linux-vdso/ {printf "%s ", $1}')"
done

# --- Timing ------------------------------------------------------------------------------------
# hyperfine times all runs of one command before it starts the next. To alternate, every round
# below is one hyperfine call that runs each command exactly once (--runs 1), in an order
# shuffled anew for each round (from a fixed seed), so that a slow spell of the machine and the
# after-effects of one case on the next fall on all of them alike; the medians are then taken
# over the rounds. A first round warms the caches and is not counted.
#
# The rename case renames a fresh hard-link copy of the typical set, made by --prepare before
# each run, so the copy is outside the timed run: its cost is subtracted by construction, and
# taking it off once more would count it twice. For reference the copy alone is timed, and so
# is copy-plus-rename in one command, minus the copy alone: the two ways should agree within the
# noise of a difference of two medians. Both go through one shell that runs cp as a child, so
# the shell's own cost cancels out.
#
# In stampix -c "", -c takes the rest of its own argument as the command, so the command is
# empty and "" is one more operand, which cannot be opened and is passed over; that costs one
# failed open per run, nothing per file.
names=(floor list rename dimpix floor_nd list_nd floor_4096 copy copy_rename)
commands=(
    "$floor ${typical[*]}"
    "$stampix -c \"\" ${typical[*]}"
    "$stampix ${copy[*]}"
    "$dimpix ${typical[*]}"
    "$floor ${no_date[*]}"
    "$stampix -c \"\" ${no_date[*]}"
    "$tools/bench_floor_4096 ${typical[*]}"
    "sh -c 'cp -al r c && :'"
    "sh -c 'cp -al r c && exec $stampix ${copy[*]}'"
)
prepares=(true true "sh -c 'rm -rf c && cp -al r c'" true true true true "rm -rf c" "rm -rf c")

# hyperfine -N runs each command without a shell, so the operands are spelt out in the command
# text; that text is one argument of hyperfine, and Linux limits one argument to 128 KiB.
for command in "${commands[@]}"; do
    if ((${#command} >= 131072)); then
        echo "bench/run.sh: N=$count operands do not fit in one command text; take at most 8000" >&2
        exit 2
    fi
done

samples=$work/samples.txt
: >"$samples"
echo "load before timing: $(uptime)"
echo "timing $rounds rounds and one warm-up round ..."
RANDOM=1
for ((round = 0; round <= rounds; round++)); do
    order=("${!names[@]}")
    for ((k = ${#order[@]} - 1; k > 0; k--)); do
        j=$((RANDOM % (k + 1)))
        swap=${order[k]} order[k]=${order[j]} order[j]=$swap
    done
    arguments=()
    for i in "${order[@]}"; do
        arguments+=(-n "${names[i]}" --prepare "${prepares[i]}" "${commands[i]}")
    done
    hyperfine -N --style none --runs 1 --export-csv "$work/round.csv" "${arguments[@]}"
    if ((round > 0)); then
        awk -F, 'NR > 1 { print $1, $2 }' "$work/round.csv" >>"$samples"
    fi
done
echo "load after timing:  $(uptime)"
rm -rf c

# The median of the samples of one case, in milliseconds.
median_ms() {
    awk -v name="$1" '$1 == name { print $2 * 1000 }' "$samples" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# --- Peak resident memory ----------------------------------------------------------------------
# The median of five runs of /usr/bin/time, in KiB.
peak_rss() {
    local runs=()
    for _ in 1 2 3 4 5; do
        if [[ $1 == rename ]]; then rm -rf c && cp -al r c; fi
        case $1 in
            floor) /usr/bin/time -f %M -o rss.txt "$floor" "${typical[@]}" ;;
            list) /usr/bin/time -f %M -o rss.txt "$stampix" -c "" "${typical[@]}" >/dev/null ;;
            rename) /usr/bin/time -f %M -o rss.txt "$stampix" "${copy[@]}" ;;
            dimpix) /usr/bin/time -f %M -o rss.txt "$dimpix" "${typical[@]}" >/dev/null ;;
            floor_nd) /usr/bin/time -f %M -o rss.txt "$floor" "${no_date[@]}" ;;
            list_nd) /usr/bin/time -f %M -o rss.txt "$stampix" -c "" "${no_date[@]}" >/dev/null ;;
        esac
        runs+=("$(tail -n 1 rss.txt)")
    done
    rm -rf c
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}

declare -A ms rss
for name in "${names[@]}"; do ms[$name]=$(median_ms "$name"); done
for name in floor list rename dimpix floor_nd list_nd; do rss[$name]=$(peak_rss "$name"); done
ms[copy_rename_less_copy]=$(awk -v a="${ms[copy_rename]}" -v b="${ms[copy]}" 'BEGIN { print a - b }')

# --- Report ------------------------------------------------------------------------------------
echo
echo "$count files per set, median of $rounds alternating rounds; ratios to the floor of the same set"
printf '%-44s %10s %10s %8s %10s\n' case "median ms" "µs/file" ratio "peak KiB"
row() {  # name, label, floor to divide by (or -), memory (or -)
    awk -v label="$2" -v t="${ms[$1]}" -v f="${3:+${ms[$3]}}" -v n="$count" -v m="$4" 'BEGIN {
        ratio = f == "" ? "-" : sprintf("%.2f", t / f)
        printf "%-44s %10.2f %10.2f %8s %10s\n", label, t, t * 1000 / n, ratio, m
    }'
}
row floor "floor, typical set" floor "${rss[floor]}"
row list 'stampix -c "", typical set' floor "${rss[list]}"
row rename "stampix rename, fresh copy (copy not timed)" floor "${rss[rename]}"
row dimpix "dimpix, typical set" floor "${rss[dimpix]}"
row floor_nd "floor, no-date set" floor_nd "${rss[floor_nd]}"
row list_nd 'stampix -c "", no-date set' floor_nd "${rss[list_nd]}"
row floor_4096 "reference: floor reading 4096 bytes, typical" floor -
row copy "reference: hard-link copy alone" "" -
row copy_rename_less_copy "reference: copy+rename minus copy" floor -

echo
echo "targets"
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit) ? "pass" : "FAIL" }'; }
ratio() { awk -v a="${ms[$1]}" -v b="${ms[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
per_file() { awk -v a="${ms[$1]}" -v n="$count" 'BEGIN { printf "%.1f", a * 1000 / n }'; }
r=$(ratio list floor)
printf '  %-52s %8s  %s\n' 'stampix -c "" typical <= 0.60 x floor' "$r" "$(verdict "$r" 0.60)"
r=$(per_file rename)
printf '  %-52s %8s  %s\n' 'stampix rename <= 50 µs a file' "$r" "$(verdict "$r" 50)"
r=$(per_file copy_rename_less_copy)
printf '  %-52s %8s  %s\n' 'stampix rename, as copy+rename minus copy, <= 50 µs' "$r" "$(verdict "$r" 50)"
r=$(ratio list_nd floor_nd)
printf '  %-52s %8s  %s\n' 'stampix -c "" no-date <= 1.50 x floor' "$r" "$(verdict "$r" 1.50)"
r=$(ratio dimpix floor)
printf '  %-52s %8s  %s\n' 'dimpix typical <= 1.10 x floor' "$r" "$(verdict "$r" 1.10)"
for name in list rename dimpix list_nd; do
    floor_rss=${rss[floor]}
    [[ $name == list_nd ]] && floor_rss=${rss[floor_nd]}
    d=$((rss[$name] - floor_rss))
    printf '  %-52s %8s  %s\n' "peak memory of $name <= floor + 512 KiB" "$(printf '%+d KiB' "$d")" "$(verdict "$d" 512)"
done

# --- Heap allocations --------------------------------------------------------------------------
# valgrind counts every allocation of the whole run. The count for many files (100, or all when
# fewer) less the count for 1 file, over the files added, is what each further file costs; the
# floor shows what opening a stream allocates by itself.
many=$((count < 100 ? count : 100))
if ! command -v valgrind >/dev/null; then
    echo
    echo "valgrind is not installed: heap allocations not counted (Debian: apt-get install valgrind)"
    exit 0
fi
if ((many < 2)); then exit 0; fi
allocations() {  # case, number of files
    local files=("${typical[@]:0:$2}")
    local log=$work/valgrind.txt
    case $1 in
        floor) valgrind --log-file="$log" "$floor" "${files[@]}" ;;
        list) valgrind --log-file="$log" "$stampix" -c "" "${files[@]}" >/dev/null ;;
        rename)
            rm -rf c && cp -al r c
            valgrind --log-file="$log" "$stampix" "${files[@]/#t/c}"
            rm -rf c
            ;;
        dimpix) valgrind --log-file="$log" "$dimpix" "${files[@]}" >/dev/null ;;
    esac
    # "total heap usage: 3 allocs, 3 frees, 1,416 bytes allocated" gives "3 1416".
    sed -n 's/.*total heap usage: \([0-9,]*\) allocs, [0-9,]* frees, \([0-9,]*\) bytes.*/\1 \2/p' "$log" | tr -d ,
}
echo
echo "heap allocations (valgrind, whole run, over the first files of the typical set)"
printf '  %-10s %16s %16s %16s\n' case "1 file" "$many files" "each more file"
for name in floor list rename dimpix; do
    read -r one one_bytes < <(allocations "$name" 1)
    read -r more more_bytes < <(allocations "$name" "$many")
    printf '  %-10s %16s %16s %16s\n' "$name" "$one ($one_bytes B)" "$more ($more_bytes B)" \
        "$(awk -v a="$one" -v b="$more" -v c="$one_bytes" -v d="$more_bytes" -v n="$((many - 1))" \
            'BEGIN { printf "%.2f (%.0f B)", (b - a) / n, (d - c) / n }')"
done
echo "  (counts and bytes of allocations; the floor shows what opening a stream allocates by itself)"
