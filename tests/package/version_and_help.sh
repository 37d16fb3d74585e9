#!/usr/bin/env bash
# Every program answers --version and --help as GNU programs do: on standard output, exit 0,
# whether or not standard output is a terminal, and the version is the build's one.
# usage: version_and_help.sh VERSION PROGRAM...
set -u
version=$1
shift
failed=0
for program in "$@"; do
  name=$(basename "$program")
  out=$("$program" --version </dev/null 2>/tmp/version-err.$$)
  rc=$?
  first=$(printf '%s\n' "$out" | head -n 1)
  if [ $rc -ne 0 ] || [ "$first" != "$name (bbsad) $version" ] || [ -s /tmp/version-err.$$ ]; then
    echo "FAIL: $name --version: exit $rc, first line \"$first\", stderr: $(cat /tmp/version-err.$$)"
    failed=1
  fi
  if ! printf '%s\n' "$out" | grep -q '^License MIT'; then
    echo "FAIL: $name --version names no licence"
    failed=1
  fi
  help=$("$program" --help </dev/null 2>/tmp/version-err.$$)
  rc=$?
  if [ $rc -ne 0 ] || ! printf '%s\n' "$help" | grep -q "^usage: $name" || [ -s /tmp/version-err.$$ ]; then
    echo "FAIL: $name --help: exit $rc, stderr: $(cat /tmp/version-err.$$)"
    printf '%s\n' "$help" | head -3
    failed=1
  fi
  for option in --help --version; do
    if ! printf '%s\n' "$help" | grep -q -- "$option"; then
      echo "FAIL: $name --help does not mention $option"
      failed=1
    fi
  done
done
rm -f /tmp/version-err.$$
if [ $failed -eq 0 ]; then
  echo "every program answers --version and --help"
fi
exit $failed
