#!/usr/bin/env bash
# Builds and runs every test: the format check, the default build, each fuzz target for 30 seconds
# (clang and libFuzzer), the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
# over the rename of the other POSIX systems (the link fallback alone), the tests of the thread
# beside the turns with ThreadSanitizer, then the Windows build
# (MinGW-w64) with its tests under Wine, and last every target built once as Release. Warnings are
# errors in each build.
# A failure does not stop the run: the builds after it still run, so one run shows every failure.
# The last line is the verdict over all of them, "N passed, M failed" (tests that skipped
# themselves are counted on the line before it, in neither figure), and the exit status is 1 when
# anything failed. The format check, a build that could not be configured or built, and a fuzz
# build that could not be built each count as one failed test.
set -uo pipefail
cd "$(dirname "$0")/.."
# JOBS sets how many jobs each build and test run takes (default: every core).
jobs=${JOBS:-$(nproc)}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

passed=0
failed=0
skipped=0
failures=()

counted() { # what, passed, failed
  passed=$((passed + $2))
  failed=$((failed + $3))
  if (($3)); then failures+=("$1"); fi
}

# Configures and builds one build folder with warnings as errors; false when either fails, which
# counts as one failed test.
built() { # folder, configure options...
  local folder=$1
  shift
  if cmake -S . -B "$folder" -DWERROR=ON "$@" && cmake --build "$folder" -j "$jobs"; then
    return 0
  fi
  counted "$folder: build" 0 1
  return 1
}

# Runs one build's tests and counts them from CTest's summary, "P% tests passed, F tests failed
# out of T", and its list of the tests that did not run, where a skipped one ends in "(Skipped)".
tested() { # folder, ctest options...
  local folder=$1
  shift
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  local summary total failed_here skipped_here
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z $summary ]]; then
    counted "$folder: tests did not run" 0 1
    return
  fi
  total=${summary##* out of }
  failed_here=$(sed -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  skipped_here=$(grep -cE '\(Skipped\)$' "$log" || true)
  skipped=$((skipped + skipped_here))
  counted "$folder: tests" $((total - failed_here - skipped_here)) "$failed_here"
}

# The layout of the C++ code, as .clang-format says: first, since it takes a second.
if bash tests/check_format.sh; then counted "format check" 1 0; else counted "format check" 0 1; fi

# -DBUILD_TESTING=ON: the folder may hold a build of the programs alone, made as README.md says.
if built build -DBUILD_TESTING=ON; then tested build; fi

# fuzz/run.sh ends with "fuzz targets: P passed, F failed"; without that line its build failed.
bash fuzz/run.sh 30 2>&1 | tee "$log"
fuzz_summary=$(grep -E '^fuzz targets: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
if [[ -n $fuzz_summary ]]; then
  read -r fuzz_passed fuzz_failed < <(sed -E 's/^fuzz targets: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/' <<<"$fuzz_summary")
  counted "fuzz targets" "$fuzz_passed" "$fuzz_failed"
else
  counted "fuzz build" 0 1
fi

if built build-sanitize -DSANITIZE=ON -DBUILD_BENCHMARKS=OFF; then tested build-sanitize; fi

if built build-generic -DGENERIC_POSIX_RENAME=ON -DBUILD_BENCHMARKS=OFF; then tested build-generic; fi

# The thread beside the turns under ThreadSanitizer: the frame's unit tests and the whole-program
# runs over files not in memory, with the programs built so, over the link fallback (whose opens
# the asks ahead are held off for). Those targets alone are built.
tsan_targets=(frame_test stampix dimpix stampix_listing_test stampix_renaming_program_test dimpix_program_test)
if cmake -S . -B build-tsan -DWERROR=ON -DSANITIZE_THREAD=ON -DGENERIC_POSIX_RENAME=ON -DBUILD_BENCHMARKS=OFF &&
  cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"; then
  tested build-tsan -R '^Run\.|NotInMemory'
else
  counted "build-tsan: build" 0 1
fi

if built build-windows --toolchain cmake/mingw-w64.cmake; then
  # Under load Wine now and then fails to start a program at all ("wine: failed to start"), which
  # no test of ours causes: a failed test is run again, up to twice, and fails only if it fails
  # each time.
  tested build-windows --repeat until-pass:3
fi

# The build type users and packagers pick: the optimizer warns of things that other builds never
# see. Built, not tested; it counts as one test.
if built build-release -DCMAKE_BUILD_TYPE=Release; then counted "build-release: build" 1 0; fi

if ((${#failures[@]})); then printf 'failed: %s\n' "${failures[@]}"; fi
echo "$skipped skipped"
echo "$passed passed, $failed failed"
((failed == 0))
