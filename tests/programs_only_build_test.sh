#!/bin/sh
# Configures and builds the source tree as a user does who wants the programs alone
# (-DBUILD_TESTING=OFF), in a fresh temporary folder, as if GoogleTest and Google Benchmark were
# not installed, and checks that exactly the two programs are built and that they run. Then it runs
# the demo there, which must end with status 0, leave the sample photographs in examples/ as they
# were and remove its scratch folder.
# Usage: programs_only_build_test.sh CMAKE SOURCE_DIR CXX_COMPILER
set -u
cmake=$1
source_dir=$2
compiler=$3
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT

if ! "$cmake" -S "$source_dir" -B "$scratch/build" -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log"
  echo "configuring without the tests failed"
  exit 1
fi
if ! "$cmake" --build "$scratch/build" -j 2 >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  echo "building without the tests failed"
  exit 1
fi

status=0
found=$(cd "$scratch/build/bin" && ls | LC_ALL=C sort | tr '\n' ' ')
if [ "$found" != "dimpix stampix " ]; then
  echo "built programs: $found(expected: dimpix stampix)"
  status=1
fi
sh "$(dirname "$0")/programs_run.sh" "$scratch/build/bin" || status=1

# Every name below examples/, then the checksum of every file.
examples_state() {
  (cd "$source_dir/examples" && find . -print | LC_ALL=C sort && find . -type f -exec cksum {} + | LC_ALL=C sort)
}
examples_state >"$scratch/examples.before"
mkdir "$scratch/tmp"
if ! TMPDIR="$scratch/tmp" "$cmake" --build "$scratch/build" --target demo >"$scratch/demo.log" 2>&1; then
  cat "$scratch/demo.log"
  echo "the demo failed"
  status=1
fi
examples_state >"$scratch/examples.after"
if ! diff "$scratch/examples.before" "$scratch/examples.after"; then
  echo "the demo changed examples/"
  status=1
fi
left=$(ls -A "$scratch/tmp")
if [ -n "$left" ]; then
  echo "the demo left its scratch folder: $left"
  status=1
fi
exit "$status"
