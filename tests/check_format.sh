#!/usr/bin/env bash
# Checks that every tracked .cpp and .hpp file is laid out as .clang-format says; lists the files
# that are not and exits 1 then. CLANG_FORMAT chooses the program (default clang-format-14, else
# clang-format), since another version may lay out the same code differently.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${CLANG_FORMAT:-}
if [[ -z $program ]]; then
  if command -v clang-format-14 >/dev/null; then program=clang-format-14; else program=clang-format; fi
fi
if ! command -v "$program" >/dev/null; then
  echo "check_format.sh: $program is not installed (Debian package clang-format)" >&2
  exit 1
fi
unformatted=()
while IFS= read -r -d '' file; do
  "$program" --dry-run --Werror --style=file "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z '*.cpp' '*.hpp')
if ((${#unformatted[@]})); then
  echo "not formatted as .clang-format says (run $program -i on them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "every C++ file is formatted"
