#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer, then runs each for the given number of seconds
# (default 30). Exits non-zero when any target finds a crash, a failed property or a hang.
#   fuzz/run.sh [seconds]
# FUZZ_BUILD_DIR chooses the build directory (default build-fuzz in the repository); the corpus
# that a run grows stays there for the next run. FUZZ_CXX chooses the compiler (default
# clang++-14); with one that has no libFuzzer, such as g++, each target replays its seeds and
# corpus once instead.
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
compiler=${FUZZ_CXX:-clang++-14}

# Warnings are errors here, as in every build of the test command.
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON
cmake --build "$build" -j 4
# Built with another compiler than clang, the targets have no libFuzzer: they only replay inputs.
driver=$(cat "$build/fuzz_driver")

rm -rf "$build/seeds"
"$build/bin/make_fuzz_seeds" "$build/seeds"

# Each target with the longest input worth trying: the scan also reads past its first block of
# 4096 bytes, in pieces of 32768 up to its 100000 bytes, the block reads of dimpix stop at 100000
# bytes, and a date correction input is always 24 bytes.
targets=(capture_date:102400 date_correction:24 jpeg_walk:4096 jpeg_blocks:131072 correction_text:256
  name_reduction:1024)
failed=()
for entry in "${targets[@]}"; do
  target=${entry%%:*}
  max_len=${entry##*:}
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  if [[ $driver == replay ]]; then
    echo "== $target: replaying the seeds and the corpus"
    run=("$build/bin/fuzz_$target" "$corpus" "$build/seeds/$target")
  else
    echo "== $target: $seconds s"
    run=("$build/bin/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=25
         -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$build/seeds/$target")
  fi
  if ! "${run[@]}" >"$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$build/$target.log"
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log" || true
done

if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]} (inputs kept in $build/artifacts)"
else
  echo "fuzzing found nothing"
fi
echo "fuzz targets: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
((${#failed[@]} == 0))
