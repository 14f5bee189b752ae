#!/bin/sh
# Makes the Windows ZIP package in a temporary folder and checks that it holds exactly the two
# programs, the README for Windows users (with CR LF line ends, beginning with its title), the
# README, the licence and the two manual pages as HTML, in one folder named like it.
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
$name/README-Windows.txt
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

(cd "$scratch" && "$cmake" -E tar xf "$name.zip") || exit 1
readme="$scratch/$name/README-Windows.txt"
lines=$(tr -cd '\n' <"$readme" | wc -c)
windows_lines=$(grep -c "$(printf '\r')\$" "$readme")
if [ "$lines" -eq 0 ] || [ "$lines" != "$windows_lines" ] || [ -n "$(tail -c 1 "$readme" | tr -d '\n')" ]; then
  echo "README-Windows.txt: $windows_lines of $lines lines end in CR LF, and the last must end too"
  exit 1
fi
if [ "$(head -n 1 "$readme")" != "$(printf 'stampix and dimpix for Windows\r')" ] || grep -q '@[A-Za-z_]*@' "$readme"; then
  echo "README-Windows.txt does not begin with its title, or holds a placeholder:"
  head -n 4 "$readme"
  exit 1
fi
