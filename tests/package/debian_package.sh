#!/usr/bin/env bash
# The Debian package as cpack makes it: named bbsad_VERSION_ARCH.deb, holding the installed
# tree under /usr with its library dependencies worked out, and lintian finds no error.
# usage: debian_package.sh BUILD-DIR VERSION
set -u
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
arch=$(dpkg --print-architecture)
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$work/bbsad_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$work"; echo "FAIL: no $deb"; exit 1; }
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/bbsad ./usr/bin/bbsad-make ./usr/bin/bbsad-record ./usr/bin/bbsad-window \
            ./usr/bin/bbsad-server ./usr/lib/bbsad/bbsad.wasm ./usr/share/man/man1/bbsad.1.gz \
            ./usr/share/man/man1/bbsad-make.1.gz ./usr/share/doc/bbsad/copyright \
            ./usr/share/doc/bbsad/changelog.gz ./usr/share/bash-completion/completions/bbsad-make; do
  grep -qx -- "$path" <<<"$contents" || fail "the package holds no $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libopenmpt0 libsdl2-2.0-0 libc6; do
  grep -q "$library" <<<"$depends" || fail "Depends names no $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version"
# The programs in the package are the stripped ones, each still carrying its module.
mkdir "$work/root" && dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/bbsad" --version >/dev/null || fail "the packaged bbsad does not run"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
  grep -v 'root privileges' "$work/lintian.log"
else
  fail "no lintian to check the package with"
fi
[ $failed -eq 0 ] && echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, lintian finds no error"
exit $failed
