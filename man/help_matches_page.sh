#!/bin/sh
# Checks that a program's --help and its manual page name the same options: every option that the
# help text gives a line of its own has an entry in the page's OPTIONS section, and every entry
# there has a line in the help text. A page whose OPTIONS section has no entries (dimpix) must name
# in that section each option of the help text, and no other.
# Usage: help_matches_page.sh PROGRAM PAGE
set -u
program=$1
page=$2
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT

# An option as both texts name it: "--word", or "-" and one letter ("-z[+-]N[h..." is -z).
options_of() {
  sed -e 's/^\(--[a-z]*\).*/\1/' -e 's/^\(-[^-]\).*/\1/' | LC_ALL=C sort -u
}

if ! "$program" --help >"$scratch/help"; then
  echo "$program --help failed"
  exit 1
fi
sed -n 's/^  \(-[^ ]*\).*/\1/p' "$scratch/help" | options_of >"$scratch/from_help"

# The OPTIONS section, with the page's escaped hyphens and quotes as plain text.
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -e 's/\\-/-/g' -e 's/"//g' >"$scratch/section"
# The entries: the first word after a .TP line, when it is an option.
awk 'after_tp && /^\.BI? -/ { print $2 } { after_tp = /^\.TP/ }' "$scratch/section" | options_of >"$scratch/from_page"

status=0
if [ -s "$scratch/from_page" ]; then
  if ! diff -u "$scratch/from_help" "$scratch/from_page" >"$scratch/diff"; then
    echo "the options of $program --help (-) and of the entries of $page (+) differ:"
    cat "$scratch/diff"
    status=1
  fi
else
  # Every word of the section that begins with "-" and a letter.
  grep -oE '(^|[ (])--?[A-Za-z][A-Za-z-]*' "$scratch/section" | sed 's/^[ (]//' | options_of >"$scratch/named"
  if ! diff -u "$scratch/from_help" "$scratch/named" >"$scratch/diff"; then
    echo "the options of $program --help (-) and those that the OPTIONS section of $page names (+) differ:"
    cat "$scratch/diff"
    status=1
  fi
fi
exit "$status"
