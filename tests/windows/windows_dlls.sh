#!/usr/bin/env bash
# Each Windows program needs only Windows' own DLLs: everything else is linked in.
#   windows_dlls.sh OBJDUMP PROGRAM...
set -uo pipefail
objdump=$1; shift
allowed='^(KERNEL32|msvcrt|WS2_32|WINMM|USER32|ADVAPI32)\.dll$'
failed=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p')
  [ -n "$dlls" ] || { echo "FAIL: $program: no imports found"; failed=1; }
  echo "$(basename "$program"): $(stat -c %s "$program") bytes, needs" $dlls
  for dll in $dlls; do
    [[ $dll =~ $allowed ]] || { echo "FAIL: $program needs $dll"; failed=1; }
  done
done
exit $failed
