#!/usr/bin/env bash
# Runs the programs on a copy of the sample photographs in this folder, printing each command first.
#
# demo.sh DIMPIX STAMPIX   (the paths of the built programs)
#
# The photographs are copied into a temporary folder and the programs run there, so that nothing
# in this folder is ever renamed or changed.
set -euo pipefail

# The programs run from inside the copy, so a relative path is made absolute first.
absolute() {
  case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s' "$PWD/$1" ;;
  esac
}
dimpix=$(absolute "$1")
stampix=$(absolute "$2")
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

echo "Sample photographs, copied to the scratch folder $work (removed at the end):"
find . -type f | sed 's|^\./|  |' | LC_ALL=C sort

show_and_run dimpix "$dimpix" *.JPG *.jpg beach/*.JPG
printf '\n$ dimpix - < IMG_0412.JPG\n'
"$dimpix" - < IMG_0412.JPG

# stampix: first a dry run that only lists, then the real renames, on the same copies.
show_and_run stampix "$stampix" -c *.JPG *.jpg beach/*.JPG
show_and_run stampix "$stampix" *.JPG *.jpg beach/*.JPG

echo
echo "After the renames:"
find . -type f | sed 's|^\./|  |' | LC_ALL=C sort
