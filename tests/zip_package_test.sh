#!/bin/sh
# Makes the Windows ZIP package in a temporary folder and checks that it holds exactly the two
# programs, the README, the licence and the two manual pages as HTML, in one folder named like it.
# Usage: zip_package_test.sh CMAKE CPACK BUILD_DIR PACKAGE_NAME
set -u
cmake=$1
cpack=$2
build=$3
name=$4
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT

if ! "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "cpack -G ZIP failed"
  exit 1
fi
if [ ! -f "$scratch/$name.zip" ]; then
  echo "no $name.zip made; cpack made:"
  ls "$scratch"
  exit 1
fi
expected="$name/LICENSE
$name/README.md
$name/dimpix.exe
$name/dimpix.html
$name/stampix.exe
$name/stampix.html"
found=$(cd "$scratch" && "$cmake" -E tar tf "$name.zip" | grep -v '/$' | LC_ALL=C sort)
if [ "$found" != "$expected" ]; then
  printf 'files in %s.zip:\n%s\nexpected:\n%s\n' "$name" "$found" "$expected"
  exit 1
fi
