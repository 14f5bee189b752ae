#!/bin/sh
# Checks that the two programs in one folder run: an option argument in first place makes dimpix
# end with status 1 and its message, and stampix lists nothing for an empty file.
# Usage: programs_run.sh BIN_DIR; the exit status is 1 when either does otherwise.
bin=$1
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
status=0
"$bin/dimpix" -x >/dev/null 2>"$scratch/dimpix.err"
code=$?
if [ "$code" -ne 1 ] || ! grep -q '^dimpix: no options allowed$' "$scratch/dimpix.err"; then
  echo "$bin/dimpix -x: exit status $code, standard error:"
  cat "$scratch/dimpix.err"
  status=1
fi
"$bin/stampix" -c /dev/null >"$scratch/stampix.out" 2>&1
code=$?
if [ "$code" -ne 0 ] || [ -s "$scratch/stampix.out" ]; then
  echo "$bin/stampix -c /dev/null: exit status $code, output:"
  cat "$scratch/stampix.out"
  status=1
fi
exit "$status"
