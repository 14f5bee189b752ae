#!/bin/sh
# Installs the build into a fresh temporary prefix and checks that exactly the two programs and
# their two manual pages arrive there, and that the installed programs run. Given CPACK, it also
# makes the Debian package in a temporary folder and checks the files in it (installing nothing).
# Usage: install_test.sh CMAKE BUILD_DIR [CPACK]
set -u
cmake=$1
build=$2
cpack=${3:-}
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
# A blank in the prefix catches install rules that do not quote their paths.
prefix="$scratch/install prefix"

if ! "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "cmake --install failed"
  exit 1
fi

status=0
expected='bin/dimpix
bin/stampix
share/man/man1/dimpix.1
share/man/man1/stampix.1'
found=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
if [ "$found" != "$expected" ]; then
  printf 'installed files:\n%s\nexpected:\n%s\n' "$found" "$expected"
  status=1
fi
for program in stampix dimpix; do
  if [ ! -x "$prefix/bin/$program" ]; then
    echo "bin/$program is not executable"
    status=1
  fi
done

# Each installed program runs.
sh "$(dirname "$0")/programs_run.sh" "$prefix/bin" || status=1

if [ -n "$cpack" ]; then
  if ! command -v dpkg-deb >/dev/null; then
    echo "dpkg-deb not found: the package check is skipped"
    exit "$status"
  fi
  if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" \
      >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "cpack -G DEB failed"
    exit 1
  fi
  set -- "$scratch"/package/*.deb
  if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "cpack made no single .deb:" "$@"
    exit 1
  fi
  deb=$1
  expected='usr/bin/dimpix
usr/bin/stampix
usr/share/doc/stampix/copyright
usr/share/man/man1/dimpix.1.gz
usr/share/man/man1/stampix.1.gz'
  found=$(dpkg-deb -c "$deb" | awk '/^-/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort)
  if [ "$found" != "$expected" ]; then
    printf 'files in the package:\n%s\nexpected:\n%s\n' "$found" "$expected"
    status=1
  fi
  copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/stampix/copyright)
  if ! printf '%s\n' "$copyright" | grep -q '^License: MIT$' ||
     ! printf '%s\n' "$copyright" | grep -q 'Permission is hereby granted'; then
    printf 'the copyright file names no MIT licence or lacks its text:\n%s\n' "$copyright"
    status=1
  fi
fi
exit "$status"
