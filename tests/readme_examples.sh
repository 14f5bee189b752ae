#!/usr/bin/env bash
# Runs the examples of README.md on a scratch copy of the sample photographs and writes, or checks,
# what they print.
#
# Usage: readme_examples.sh check|write README BIN_DIR EXAMPLES_DIR
#
# An example is a ```console block right after a line "<!-- example -->". Its lines that begin
# with "$ " are commands; every other line in it is output. Each block runs in a fresh copy of the
# photographs in EXAMPLES_DIR, with BIN_DIR first in PATH, its commands one after another (each with
# no standard input), and the lines after each command become what it printed on standard output.
# Every command must succeed: one that ends with a non-zero exit status or writes anything on
# standard error fails the run, in both modes, with the command and what it wrote there.
# "write" puts the outputs into README; "check" fails with a diff when README shows other outputs.
set -euo pipefail

if (($# != 4)) || [[ $1 != check && $1 != write ]]; then
  echo "usage: $0 check|write README BIN_DIR EXAMPLES_DIR" >&2
  exit 2
fi
mode=$1
readme=$2
bin_dir=$(cd "$3" && pwd)
examples_dir=$(cd "$4" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C TZ=UTC

# A fresh copy of the photographs only, folders included, so that the repository's own files are
# never touched.
fresh_copy() {
  rm -rf "$scratch/examples"
  mkdir "$scratch/examples"
  (cd "$examples_dir" &&
    find . -type f \( -name '*.jpg' -o -name '*.JPG' \) -exec cp -p --parents {} "$scratch/examples" \;)
}

state=text
line_number=0
failed=0
while IFS= read -r line || [[ -n $line ]]; do
  line_number=$((line_number + 1))
  case $state in
    text)
      printf '%s\n' "$line"
      [[ $line == '<!-- example -->' ]] && state=fence
      ;;
    fence)
      printf '%s\n' "$line"
      if [[ $line != '```console' ]]; then
        echo "$readme:$line_number: an example must be a \`\`\`console block" >&2
        exit 2
      fi
      fresh_copy
      state=block
      ;;
    block)
      if [[ $line == '```' ]]; then
        printf '%s\n' "$line"
        state=text
      elif [[ $line == '$ '* ]]; then
        printf '%s\n' "$line"
        command=${line#'$ '}
        status=0
        (cd "$scratch/examples" && PATH="$bin_dir:$PATH" bash -c "$command") \
          </dev/null >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
        cat "$scratch/stdout"
        if ((status != 0)) || [[ -s $scratch/stderr ]]; then
          {
            echo "$readme:$line_number: \`$command\` ended with exit status $status; standard error:"
            cat "$scratch/stderr"
          } >&2
          failed=1
        fi
      fi
      # Any other line in a block is output of an earlier run, made anew above.
      ;;
  esac
done <"$readme" >"$scratch/README.md"

if [[ $state != text ]]; then
  echo "$readme: the last example block is not closed" >&2
  exit 2
fi

if ((failed)); then
  echo "$readme: an example command failed (above); README left as it is" >&2
  exit 1
fi

if [[ $mode == write ]]; then
  cp "$scratch/README.md" "$readme"
elif ! diff -u "$readme" "$scratch/README.md"; then
  echo "README.md shows other outputs than the programs print (lines with + are what they print);"
  echo "run: bash tests/readme_examples.sh write README.md $3 $4"
  exit 1
fi
