#!/bin/sh
# Renders one manual page as man does, for the terminal and for print, and fails on any warning.
# Usage: check_page.sh GROFF PAGE; an empty GROFF means that groff is missing: the check is skipped.
groff=$1
page=$2
if [ -z "$groff" ]; then
  echo "groff not found (Debian package groff-base): manual page check skipped"
  exit 77
fi
status=0
for device in utf8 ps; do
  warnings=$("$groff" -man -ww -z -T "$device" "$page" 2>&1) || status=1
  if [ -n "$warnings" ]; then
    printf '%s (-T %s):\n%s\n' "$page" "$device" "$warnings"
    status=1
  fi
done
exit "$status"
