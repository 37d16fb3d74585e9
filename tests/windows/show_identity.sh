#!/usr/bin/env bash
# The whole show on the virtual PC, built for Linux and for Windows (under wine): the same
# frames and the same samples, and no tempmod.mod left; then, with a tempmod.mod of the
# user's own in the directory, the same error on both and the user's file kept.
#
#   show_identity.sh LINUX_SHOW_LOG WINDOWS_SHOW_LOG PROGRAM_FILE WORK
set -uo pipefail
linux=$1 windows=$2 program=$3 work=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

rm -rf "$work" && mkdir -p "$work"
# A key long after the message has begun scrolling: the whole show, strobe and all.
key_ms=30000

run_both() {  # run_both NAME: each build in a directory of its own; their exit codes
  local name=$1
  "$linux" "$program" "$work/$name-linux" $key_ms "$work/$name-linux.log" "$work/$name-linux.wav"
  linux_exit=$?
  "${BBSAD_WINE:-wine}" "$windows" "$program" "$work/$name-windows" $key_ms \
    "$work/$name-windows.log" "$work/$name-windows.wav"
  windows_exit=$?
  [ $linux_exit = $windows_exit ] || fail "$name: exit code $linux_exit on Linux, $windows_exit on Windows"
}

mkdir -p "$work/show-linux" "$work/show-windows"
run_both show
frames=$(grep -c '^{"frame":' "$work/show-linux.log")
echo "show: $frames frames, $(stat -c %s "$work/show-linux.wav") bytes of capture on Linux"
[ "$frames" -gt 500 ] || fail "show: only $frames frames on Linux"
[ $linux_exit = 0 ] || fail "show: the Linux show ended with $linux_exit"
grep -q '^{"key":' "$work/show-linux.log" || fail "show: no key in the log"
cmp "$work/show-linux.log" "$work/show-windows.log" || {
  fail "show: the frame logs differ"; diff "$work/show-linux.log" "$work/show-windows.log" | head -5; }
cmp "$work/show-linux.wav" "$work/show-windows.wav" || fail "show: the captures differ"
for system in linux windows; do
  [ -z "$(ls -A "$work/show-$system")" ] || fail "show: left in its directory on $system: $(ls -A "$work/show-$system")"
done

for system in linux windows; do
  mkdir -p "$work/users-$system"
  printf 'the user'"'"'s own module' > "$work/users-$system/TEMPMOD.MOD"
  [ "$system" = windows ] || mv "$work/users-$system/TEMPMOD.MOD" "$work/users-$system/tempmod.mod"
done
run_both users
[ $linux_exit = 80 ] || fail "users: the Linux show ended with $linux_exit, not error 80"
cmp "$work/users-linux.log" "$work/users-windows.log" || fail "users: the frame logs differ"
[ "$(cat "$work/users-linux/tempmod.mod")" = "the user's own module" ] || fail "users: the Linux run changed the user's file"
[ "$(cat "$work/users-windows/TEMPMOD.MOD")" = "the user's own module" ] || fail "users: the Windows run changed the user's file"
[ "$(ls "$work/users-windows")" = TEMPMOD.MOD ] || fail "users: the Windows run left $(ls "$work/users-windows")"
exit $failed
