#!/usr/bin/env bash
# Builds and runs every test: the format check, the default build, each fuzz target for 30 seconds
# (clang and libFuzzer), the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
# over the rename of the other POSIX systems (the link fallback alone), then the Windows build
# (MinGW-w64) with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The layout of the C++ code, as .clang-format says: first, since it takes a second.
bash tests/check_format.sh

# -DBUILD_TESTING=ON: the folder may hold a build of the programs alone, made as README.md says.
cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

bash fuzz/run.sh 30

cmake -S . -B build-sanitize -DSANITIZE=ON -DBUILD_BENCHMARKS=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

cmake -S . -B build-generic -DGENERIC_POSIX_RENAME=ON -DBUILD_BENCHMARKS=OFF
cmake --build build-generic -j "$jobs"
ctest --test-dir build-generic --output-on-failure -j "$jobs"

cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake
cmake --build build-windows -j "$jobs"
# Under load Wine now and then fails to start a program at all ("wine: failed to start"), which no
# test of ours causes: a failed test is run again, up to twice, and fails only if it fails each time.
ctest --test-dir build-windows --output-on-failure -j "$jobs" --repeat until-pass:3
