#!/usr/bin/env bash
# Checks that each Windows program given imports from KERNEL32.dll and msvcrt.dll and from no
# other DLL: the C runtime and the Windows API, the C++ runtime linked in.
#
# Usage: windows_imports_test.sh OBJDUMP PROGRAM...
set -euo pipefail
objdump=$1
shift
status=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
  if [[ $dlls != "KERNEL32.dll msvcrt.dll " ]]; then
    echo "$program imports from: $dlls(expected KERNEL32.dll msvcrt.dll)"
    status=1
  fi
done
exit $status
