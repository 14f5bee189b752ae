#!/usr/bin/env bash
# Whole-process benchmark of stampix and dimpix, each measured against a floor program, against the
# peers a photographer would use instead and against the limit of its case, all in one run.
#
# Usage: bench/run.sh [N]      (N sample files per set, default 2000)
# Environment: ROUNDS (timed rounds, default 21), BUILD_DIR (default build-bench in the repository),
# STAMPIX and DIMPIX (programs to time in place of the ones built here, e.g. another build).
#
# The script builds a Release build of the two programs, the floor program, the limit program and
# the sample generator in a build directory of its own, writes two sample sets into a temporary
# directory (removed at the end): N typical camera files and N files without any date text, and
# then times, over all N files of a set in one process each:
#   floor                  open, one read of 100000 bytes, close per file (bench/floor.cpp)
#   stampix -c ""          the listing of the typical set, standard output to /dev/null
#   stampix rename         renaming a fresh hard-link copy of the typical set
#   dimpix                 the size lines of the typical set
#   floor, stampix -c ""   the same over the set without dates, where the scan reads everything
# beside them, where they are installed, the peers on the same files: jhead -c and exiv2 for the
# listing, jhead -n, exiv2 mv and exiftool for the rename (exiftool on the first tenth of the copy,
# but on 200 files at least, or on all of them where there are fewer than 200), jhead and
# ImageMagick's identify for the sizes; the limit of each case (bench/limit.cpp: open, the reads
# that our program makes of each file, as strace saw them, close, and nothing else); and, for
# reference, the floor with a read of 4096 bytes in place of 100000, the hard-link copy alone and
# copy-plus-rename in one command.
# It prints the median wall time, the time per file, the ratio to the floor of the same set and to
# the limit, the peak resident memory, the bytes read per file and the targets with pass or fail;
# then the heap allocations counted by valgrind for 1 and for 100 files, when valgrind is
# installed. Run as root, it installs the peers and tools that are missing; otherwise it skips
# their rows with a line saying so.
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
targets=(bench_floor bench_floor_4096 bench_limit make_samples)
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

# --- Peers and limits: the cases beside ours -----------------------------------------------------
# A peer reports its own way (its listing, its file names, its size lines) and some exit with a
# status that is not 0 for the files without dates; the count below shows what each did once.
# exiftool starts a Perl interpreter and takes some milliseconds a file: it renames a tenth of the
# copy (but 200 files at least, where there are so many, so that its start does not weigh on each
# file), and its time per file is what its rows show.
tenth=$(((count + 9) / 10))
((tenth >= 200)) || tenth=$((count < 200 ? count : 200))
exif_copy=("${copy[@]:0:tenth}")
peer_names=() peer_commands=() peer_prepares=() peer_labels=()
add_peer() {  # name, label, prepare, command text
    peer_names+=("$1") peer_labels+=("$2") peer_prepares+=("$3") peer_commands+=("$4")
}
fresh_copy="sh -c 'rm -rf c && cp -al r c'"
if has jhead; then
    add_peer jhead_list "  peer: jhead -c" true "jhead -c ${typical[*]}"
fi
if has exiv2; then
    add_peer exiv2_list "  peer: exiv2 -g ...DateTimeOriginal -Pv pr" true \
        "exiv2 -g Exif.Photo.DateTimeOriginal -Pv pr ${typical[*]}"
fi
if has jhead; then
    add_peer jhead_rename "  peer: jhead -n%Y-%m-%d,%Hh%M" "$fresh_copy" "jhead -n%Y-%m-%d,%Hh%M ${copy[*]}"
fi
if has exiv2; then
    add_peer exiv2_rename "  peer: exiv2 -F -r %Y-%m-%d,%Hh%M mv" "$fresh_copy" \
        "exiv2 -F -r %Y-%m-%d,%Hh%M mv ${copy[*]}"
fi
if has exiftool; then
    add_peer exiftool_rename "  peer: exiftool -FileName<..., $tenth files" "$fresh_copy" \
        "exiftool '-FileName<DateTimeOriginal' -d %Y-%m-%d,%Hh%M%%-c.%%e ${exif_copy[*]}"
fi
if has jhead; then
    add_peer jhead_size "  peer: jhead" true "jhead ${typical[*]}"
fi
if has identify; then
    add_peer identify_size "  peer: identify -ping -format '%f: %h x %w\\n'" true \
        "identify -ping -format '%f: %h x %w\n' ${typical[*]}"
fi
declare -A files_of
for name in "${peer_names[@]}"; do files_of[$name]=$count; done
files_of[exiftool_rename]=$tenth
for i in "${!peer_names[@]}"; do
    rm -rf c && cp -al r c
    status=0
    lines=$(eval "${peer_commands[i]}" 2>/dev/null | wc -l) || status=$?
    did="wrote $lines lines"
    [[ ${peer_names[i]} == *_rename ]] && did="left $(find c -name '20*' | wc -l) files named 20*"
    echo "${peer_labels[i]#  peer: }: $did, exit status $status"
done
rm -rf c

# strace sees every read and positioned read of one run of each of our cases. The bytes they
# return over the whole run (the loader's reads of the libraries included), divided by the files,
# are the bytes read per file. The same traces give the limits: for each sample file the ranges
# our program read of it, those of the listing merged into one read from the start; the limit
# program then does nothing but open, read those ranges and close.
declare -A bytes_per_file
limit_names=()
if has strace && strace -o /dev/null true 2>/dev/null; then
    traced() {  # case name, then the command
        local name=$1
        shift
        strace -o "$work/trace_$name.txt" -s 0 -e trace=openat,read,pread64,close "$@" >/dev/null
        bytes_per_file[$name]=$(read_trace total "$work/trace_$name.txt" | awk -v n="$count" '{ printf "%.0f", $1 / n }')
    }
    # read_trace total|ranges|merged TRACE: the bytes of all reads, or one line per sample file
    # opened: its name and the ranges read, as OFFSET+LENGTH.
    read_trace() {
        awk -v mode="$1" '
            function result(  s) {
                if (!match($0, /\) += -?[0-9]+/)) return -1
                s = substr($0, RSTART, RLENGTH); sub(/\) += /, "", s); return s + 0
            }
            function descriptor(  s) { s = $0; sub(/^[a-z0-9]+\(/, "", s); sub(/,.*/, "", s); return s + 0 }
            function add(fd, offset, got) {
                if (!(fd in open_name)) return
                f = open_name[fd]; ranges[f] = ranges[f] " " offset "+" got; sum[f] += got; at[fd] = offset + got
            }
            /^openat\(/ {
                split($0, q, "\""); r = result()
                if (r >= 0 && q[2] ~ /^[tnc]\//) { open_name[r] = q[2]; at[r] = 0; order[++n] = q[2] }
                next
            }
            /^read\(/ { r = result(); if (r > 0) { total += r; add(descriptor(), at[descriptor()], r) }; next }
            /^pread64\(/ {
                r = result(); if (r <= 0) next
                total += r
                match($0, /, [0-9]+\) +=/); o = substr($0, RSTART + 2, RLENGTH); sub(/\).*/, "", o)
                add(descriptor(), o + 0, r); next
            }
            /^close\(/ { delete open_name[descriptor()]; next }
            END {
                if (mode == "total") { print total + 0; exit }
                for (i = 1; i <= n; i++) {
                    f = order[i]
                    if (mode == "merged") print f (sum[f] > 0 ? " 0+" sum[f] : "")
                    else print f ranges[f]
                }
            }' "$2"
    }
    traced floor "$floor" "${typical[@]}"
    traced list "$stampix" -c "" "${typical[@]}"
    traced list_nd "$stampix" -c "" "${no_date[@]}"
    rm -rf c && cp -al r c && traced rename "$stampix" "${copy[@]}" && rm -rf c
    traced dimpix "$dimpix" "${typical[@]}"
    read_trace merged "$work/trace_list.txt" >"$work/plan_list.txt"
    read_trace merged "$work/trace_list_nd.txt" >"$work/plan_list_nd.txt"
    read_trace ranges "$work/trace_dimpix.txt" >"$work/plan_dimpix.txt"
    limit_names=(limit_list limit_list_nd limit_dimpix)
    echo "listing limit reads $(awk '$2 == "0+4096"' "$work/plan_list.txt" | wc -l) files of the typical set" \
        "as 4096 bytes and $(awk '$2 == "0+100000"' "$work/plan_list.txt" | wc -l) as 100000;" \
        "dimpix limit: $(awk '{ n += NF - 1 } END { printf "%.2f", n / NR }' "$work/plan_dimpix.txt") reads a file"
else
    echo "skipped: bytes read and the limits, which strace measures (not installed, or not allowed here)"
fi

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
for name in "${names[@]}"; do files_of[$name]=$count; done
for name in "${limit_names[@]}"; do
    names+=("$name") commands+=("$tools/bench_limit $work/plan_${name#limit_}.txt") prepares+=(true)
    files_of[$name]=$count
done
names+=("${peer_names[@]}") commands+=("${peer_commands[@]}") prepares+=("${peer_prepares[@]}")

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
    # Some peers end with a status that is not 0 for the files without a date; ours always give 0,
    # which the sanity checks above have seen.
    hyperfine -N --ignore-failure --style none --runs 1 --export-csv "$work/round.csv" "${arguments[@]}" 2>&1 |
        { grep -v -e 'Ignoring non-zero exit code' -e '^ *$' || true; }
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

declare -A ms rss per_file
for name in "${names[@]}"; do ms[$name]=$(median_ms "$name"); done
for name in floor list rename dimpix floor_nd list_nd; do rss[$name]=$(peak_rss "$name"); done
ms[copy_rename_less_copy]=$(awk -v a="${ms[copy_rename]}" -v b="${ms[copy]}" 'BEGIN { print a - b }')
files_of[copy]=$count files_of[copy_rename_less_copy]=$count
for name in "${!ms[@]}"; do
    per_file[$name]=$(awk -v t="${ms[$name]}" -v n="${files_of[$name]}" 'BEGIN { print t * 1000 / n }')
done

# --- Report ------------------------------------------------------------------------------------
# Every ratio is one of times per file, so that a peer timed on fewer of the files compares
# like the others. A row whose case was skipped is left out.
echo
echo "$count files per set, median of $rounds alternating rounds; ratios of the time per file to the"
echo "floor of the same set and to the limit of the case; KiB read per file as strace counted them"
printf '%-46s %10s %9s %7s %7s %9s %9s\n' case "median ms" "µs/file" floor limit "peak KiB" "KiB read"
row() {  # name, label, floor to divide by (or ""), limit to divide by (or ""), memory (or -)
    [[ -n ${ms[$1]:-} ]] || return 0
    local limit=${4:+${per_file[$4]:-}}
    local read=${bytes_per_file[$1]:+$(awk -v b="${bytes_per_file[$1]}" 'BEGIN { printf "%.1f", b / 1024 }')}
    # The label goes through the environment: awk -v would turn its \n into a line end.
    label=$2 awk -v t="${ms[$1]}" -v p="${per_file[$1]}" -v f="${3:+${per_file[$3]}}" -v l="$limit" \
        -v m="$5" -v r="${read:--}" 'BEGIN {
        floor = f == "" ? "-" : sprintf("%.2f", p / f)
        limit = l == "" ? "-" : sprintf("%.2f", p / l)
        printf "%-46s %10.2f %9.2f %7s %7s %9s %9s\n", ENVIRON["label"], t, p, floor, limit, m, r
    }'
}
row floor "floor, typical set" floor "" "${rss[floor]}"
row list 'stampix -c "", typical set' floor limit_list "${rss[list]}"
row jhead_list "  peer: jhead -c" floor limit_list -
row exiv2_list "  peer: exiv2 -g ...DateTimeOriginal -Pv pr" floor limit_list -
row limit_list "  limit: open, read what the scan needs, close" floor limit_list -
row rename "stampix rename, fresh copy (copy not timed)" floor "" "${rss[rename]}"
for name in jhead_rename exiv2_rename exiftool_rename; do
    for i in "${!peer_names[@]}"; do
        [[ ${peer_names[i]} == "$name" ]] && row "$name" "${peer_labels[i]}" floor "" -
    done
done
row dimpix "dimpix, typical set" floor limit_dimpix "${rss[dimpix]}"
row jhead_size "  peer: jhead" floor limit_dimpix -
for i in "${!peer_names[@]}"; do
    [[ ${peer_names[i]} == identify_size ]] && row identify_size "${peer_labels[i]}" floor limit_dimpix -
done
row limit_dimpix "  limit: open, the reads of the walk, close" floor limit_dimpix -
row floor_nd "floor, no-date set" floor_nd "" "${rss[floor_nd]}"
row list_nd 'stampix -c "", no-date set' floor_nd limit_list_nd "${rss[list_nd]}"
row limit_list_nd "  limit: open, read what the scan needs, close" floor_nd limit_list_nd -
row floor_4096 "reference: floor reading 4096 bytes, typical" floor "" -
row copy "reference: hard-link copy alone" "" "" -
row copy_rename_less_copy "reference: copy+rename minus copy" floor "" -

echo
echo "targets"
# verdict VALUE LIMIT [below]: pass when VALUE <= LIMIT, or VALUE < LIMIT with "below".
verdict() { awk -v v="$1" -v limit="$2" -v below="${3:-}" 'BEGIN { print (v < limit || (below == "" && v == limit)) ? "pass" : "FAIL" }'; }
ratio() { awk -v a="${per_file[$1]}" -v b="${per_file[$2]}" 'BEGIN { printf (a / b < 0.1 ? "%.3f" : "%.2f"), a / b }'; }
target() { printf '  %-60s %8s  %s\n' "$1" "$2" "$3"; }
skipped() { printf '  %-60s %8s  %s\n' "$1" - skipped; }
label_of() { for i in "${!peer_names[@]}"; do [[ ${peer_names[i]} == "$1" ]] && echo "${peer_labels[i]#  peer: }"; done; }
# Ahead of a peer means less time per file than it takes in the same run.
ahead_of_peers() {  # our case, its label, the most of a peer's time allowed, peer cases...
    local ours=$1 label=$2 most=$3
    shift 3
    for peer in "$@"; do
        if [[ -n ${ms[$peer]:-} ]]; then
            r=$(ratio "$ours" "$peer")
            if [[ $most == ahead ]]; then
                target "$label ahead of $(label_of "$peer")" "$r" "$(verdict "$r" 1 below)"
            else
                target "$label <= $most x $(label_of "$peer")" "$r" "$(verdict "$r" "$most")"
            fi
        else
            skipped "$label beside ${peer%_*} (not installed)"
        fi
    done
}
r=$(ratio list floor)
target 'stampix -c "" typical <= 0.60 x floor' "$r" "$(verdict "$r" 0.60)"
ahead_of_peers list 'stampix -c ""' ahead jhead_list exiv2_list
if [[ -n ${ms[limit_list]:-} ]]; then
    r=$(ratio list limit_list)
    target 'stampix -c "" typical <= 1.25 x its limit' "$r" "$(verdict "$r" 1.25)"
else
    skipped 'stampix -c "" typical <= 1.25 x its limit'
fi
r=$(awk -v p="${per_file[rename]}" 'BEGIN { printf "%.1f", p }')
target 'stampix rename <= 50 µs a file' "$r" "$(verdict "$r" 50)"
r=$(awk -v p="${per_file[copy_rename_less_copy]}" 'BEGIN { printf "%.1f", p }')
target 'stampix rename, as copy+rename minus copy, <= 50 µs' "$r" "$(verdict "$r" 50)"
ahead_of_peers rename 'stampix rename' ahead jhead_rename exiv2_rename exiftool_rename
r=$(ratio list_nd floor_nd)
target 'stampix -c "" no-date <= 1.50 x floor' "$r" "$(verdict "$r" 1.50)"
r=$(ratio dimpix floor)
target 'dimpix typical <= 0.60 x floor' "$r" "$(verdict "$r" 0.60)"
ahead_of_peers dimpix 'dimpix' 0.60 jhead_size identify_size
if [[ -n ${bytes_per_file[dimpix]:-} ]]; then
    r=$(awk -v b="${bytes_per_file[dimpix]}" 'BEGIN { printf "%.1f", b / 1024 }')
    target 'dimpix typical reads <= 16 KiB a file' "$r" "$(verdict "$r" 16)"
else
    skipped 'dimpix typical reads <= 16 KiB a file'
fi
for name in list rename dimpix list_nd; do
    floor_rss=${rss[floor]}
    [[ $name == list_nd ]] && floor_rss=${rss[floor_nd]}
    d=$((rss[$name] - floor_rss))
    target "peak memory of $name <= floor + 512 KiB" "$(printf '%+d KiB' "$d")" "$(verdict "$d" 512)"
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
