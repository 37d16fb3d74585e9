#!/usr/bin/env bash
# The installed tree as a user meets it: `cmake --install` into one prefix, the tree moved to
# another, and from there, with no build folder in reach, every kind of advert made, each
# part found where the tree is and nowhere else; the manual pages and the completion work.
# usage: installed_tree.sh BUILD-DIR BOARD-DIR MODULE VERSION
set -u
build=$1 board=$2 module=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# Run a tool with a bare environment, from the work folder.
run() { (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" "$@"); }
ends_with_module() { cmp -s <(tail -c "$(stat -c %s "$module")" "$1") "$module"; }

cmake --install "$build" --prefix "$work/first" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
mv "$work/first" "$work/moved"
prefix=$work/moved
for program in bbsad bbsad-server bbsad-make bbsad-record bbsad-window; do
  [ "$(run "$prefix/bin/$program" --version | head -n 1)" = "$program (bbsad) $version" ] ||
    fail "installed $program --version"
done

make() { run "$prefix/bin/bbsad-make" "$board" --module "$module" "$@"; }
make -o ad || fail "the terminal advert"
if [ -f "$work/ad" ]; then
  ends_with_module "$work/ad" || fail "the terminal advert does not end with the board's module"
  [ "$(run ./ad --version | head -n 1)" = "ad (bbsad) $version" ] || fail "the advert runs"
fi
make --dos -o AD.EXE || fail "the DOS advert"
if [ -f "$work/AD.EXE" ]; then
  [ "$(head -c 2 "$work/AD.EXE")" = MZ ] || fail "the DOS advert is no MZ program"
  ends_with_module "$work/AD.EXE" || fail "the DOS advert does not end with the board's module"
fi
make --html -o ad.html || fail "the web page"
if [ -f "$work/ad.html" ]; then
  grep -q '<canvas' "$work/ad.html" || fail "the web page has no canvas"
fi
make --program "$prefix/bin/bbsad-server" -o server-ad || fail "the server advert"
if [ -f "$work/server-ad" ]; then
  ends_with_module "$work/server-ad" || fail "the server advert does not end with the module"
  libraries=$(ldd "$work/server-ad" | grep -v -E 'linux-vdso|libc\.so|ld-linux')
  [ -z "$libraries" ] || fail "the server advert needs more than the C library: $libraries"
fi

# The parts come from the moved tree: without them there, the tool says which is missing.
mv "$prefix/lib/bbsad/bbsad.wasm" "$work/wasm.away"
out=$(make --html -o nothing.html 2>&1) && fail "a web page made without the tree's bbsad.wasm"
grep -q 'bbsad.wasm' <<<"$out" || fail "a missing bbsad.wasm is not named: $out"
mv "$work/wasm.away" "$prefix/lib/bbsad/bbsad.wasm"
if [ -f "$prefix/lib/bbsad/BBSAD.EXE" ]; then
  mv "$prefix/lib/bbsad/BBSAD.EXE" "$work/exe.away"
  out=$(make --dos -o NOTHING.EXE 2>&1) && fail "a DOS advert made without the tree's BBSAD.EXE"
  grep -q 'BBSAD.EXE' <<<"$out" || fail "a missing BBSAD.EXE is not named: $out"
  mv "$work/exe.away" "$prefix/lib/bbsad/BBSAD.EXE"
fi

for page in bbsad bbsad-make bbsad-record bbsad-window bbsad-server; do
  file=$prefix/share/man/man1/$page.1.gz
  text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$work/man.err")
  grep -q "^NAME" <<<"$text" || fail "man $page renders no NAME"
  [ -s "$work/man.err" ] && fail "man $page warns: $(cat "$work/man.err")"
done
[ -f "$prefix/share/doc/bbsad/copyright" ] && [ -f "$prefix/share/doc/bbsad/README.md" ] ||
  fail "the README and the copyright are not in share/doc/bbsad"

if [ -f /usr/share/bash-completion/bash_completion ]; then
  words=$(bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1/share/bash-completion/completions/bbsad-make"
    COMP_WORDS=(bbsad-make --ht); COMP_CWORD=1; COMP_LINE="bbsad-make --ht"; COMP_POINT=15
    _bbsad_make; echo "${COMPREPLY[*]}"' _ "$prefix")
  [ "$words" = "--html" ] || fail "bbsad-make --ht completes to \"$words\""
else
  fail "no bash-completion to try the completion with"
fi
[ $failed -eq 0 ] && echo "the moved installed tree makes every kind of advert"
exit $failed
