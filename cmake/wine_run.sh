#!/bin/sh
# Runs a Windows program under Wine, as CTest and the whole-program tests start the .exe files.
#
# Usage: wine_run.sh PREFIX PROGRAM [ARGUMENT...]
#
# PREFIX is the build's own Wine prefix (made by Wine on its first use), so that the build's
# wineserver, which the tests keep running and stop at the end, is no other Wine use's server.
# Wine hands file names to the program in the Unix locale's charset, so the locale must be UTF-8;
# WINEDEBUG=-all keeps Wine's own notes off the program's standard error, and WINEDLLOVERRIDES keeps
# a new Wine prefix from offering to install Mono and Gecko, which the programs do not need.
WINEPREFIX=$1
shift
LANG=C.UTF-8
LC_ALL=C.UTF-8
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX LANG LC_ALL WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
