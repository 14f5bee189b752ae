#!/usr/bin/env bash
# Checks that each program given links the C library and nothing else.
#
# Usage: linked_libraries_test.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  if [[ $needed != "libc.so.6 " ]]; then
    echo "$program links: $needed(expected libc.so.6 alone)"
    status=1
  fi
done
exit $status
