#!/bin/sh
# Renders one manual page as man does, for the terminal and for print, and fails on any warning.
# The terminal rendering is done at the usual width and at a narrow one: man sets the line length
# to the terminal width less two, so 38n is a terminal of 40 columns.
# Usage: check_page.sh GROFF PAGE; an empty GROFF means that groff is missing: the check is skipped.
groff=$1
page=$2
if [ -z "$groff" ]; then
  echo "groff not found (Debian package groff-base): manual page check skipped"
  exit 77
fi
status=0
for rendering in "utf8 78n" "utf8 38n" "ps"; do
  set -- $rendering
  device=$1
  width_option=${2:+-rLL=$2}
  warnings=$("$groff" -man -ww -z -T "$device" $width_option "$page" 2>&1) || status=1
  if [ -n "$warnings" ]; then
    printf '%s (-T %s%s):\n%s\n' "$page" "$device" "${width_option:+ $width_option}" "$warnings"
    status=1
  fi
done
exit "$status"
