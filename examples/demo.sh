#!/usr/bin/env bash
# Runs the programs on a copy of the sample photographs in this folder, printing each command first.
#
# demo.sh DIMPIX   (the path of the built dimpix)
#
# The photographs are copied into a temporary folder and the programs run there, so that nothing
# in this folder is ever renamed or changed.
set -euo pipefail

# The programs run from inside the copy, so a relative path is made absolute first.
case $1 in
  /*) dimpix=$1 ;;
  *) dimpix=$PWD/$1 ;;
esac
examples=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/stampix-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$examples" && find . -type f \( -name "*.jpg" -o -name "*.JPG" \) -exec cp --parents {} "$work" \;)
cd "$work"

# Prints a command as it would be typed, under the program's own name, then runs it.
show_and_run() {
  local name=$1 program=$2
  shift 2
  printf '\n$ %s' "$name"
  printf ' %q' "$@"
  printf '\n'
  "$program" "$@"
}

echo "Sample photographs, copied to $work:"
find . -type f | sed 's|^\./|  |' | LC_ALL=C sort

show_and_run dimpix "$dimpix" *.JPG *.jpg beach/*.JPG
printf '\n$ dimpix - < IMG_0412.JPG\n'
"$dimpix" - < IMG_0412.JPG

# stampix: its runs go here, on the same copies in "$work" (its path to be added as a second
# argument of this script and of the demo target).
