#!/usr/bin/env bash
# bbsad-make.exe under wine and bbsad-make on Linux, given the same board, module, message
# and Windows program, write the same advert byte for byte; bbsad-make.exe finds bbsad.exe
# beside itself when no --program is given; a refusal is one line with exit code 1.
#
#   make_identity.sh WINE WINDOWS_MAKE LINUX_MAKE BOARD MODULE PROGRAM WORK
set -uo pipefail
wine=$1 windows_make=$2 linux_make=$3 board=$4 module=$5 program=$6 work=$7
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
args=("$board" --module "$module" --message "Made on Linux and on Windows alike")
"$linux_make" "${args[@]}" --program "$program" -o "$work/linux.exe" || fail "the Linux bbsad-make failed"
"$wine" "$windows_make" "${args[@]}" --program "$program" -o "$work/windows.exe" ||
  fail "bbsad-make.exe failed"
cmp "$work/linux.exe" "$work/windows.exe" || fail "the two adverts differ"
echo "advert: $(stat -c %s "$work/windows.exe") bytes from both"
# Beside a bbsad.exe, as a Windows user keeps the two.
mkdir -p "$work/programs"
cp "$windows_make" "$program" "$work/programs/"
"$wine" "$work/programs/bbsad-make.exe" "${args[@]}" -o "$work/beside.exe" ||
  fail "bbsad-make.exe found no bbsad.exe beside it"
cmp "$work/linux.exe" "$work/beside.exe" || fail "the advert from the bbsad.exe beside it differs"
"$wine" "$windows_make" "$work/no-such-board" -o "$work/none.exe" 2> "$work/refused.txt"
code=$?
[ $code = 1 ] || fail "a missing board gave exit code $code"
[ "$(wc -l < "$work/refused.txt")" = 1 ] || fail "the refusal is not one line: $(cat "$work/refused.txt")"
[ ! -e "$work/none.exe" ] || fail "a refused advert left a file"
ls "$work" | grep -q 'part-' && fail "an unfinished file was left"
exit $failed
