#!/bin/sh
# Runs a Windows program under Wine, as CTest and the whole-program tests start the .exe files.
# Wine hands file names to the program in the Unix locale's charset, so the locale must be UTF-8;
# WINEDEBUG=-all keeps Wine's own notes off the program's standard error, and WINEDLLOVERRIDES keeps
# a new Wine prefix from offering to install Mono and Gecko, which the programs do not need.
LANG=C.UTF-8
LC_ALL=C.UTF-8
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export LANG LC_ALL WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
