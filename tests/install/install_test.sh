#!/usr/bin/env bash
# Installs the build to a throwaway prefix, as `cmake --install build --prefix
# DIR` does for a user, and uses it from PATH alone: pkunzip, pkunpak and lharc
# are commands there (relative links in bin to the programs in libexec, which
# zuberix runs), the copyright file and the manual pages are in place, and a
# conversion works. A DESTDIR install gives the same links inside DESTDIR.
#
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "install test: FAILED: $*" >&2; exit 1; }

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
prefix=$top/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install --prefix $prefix"

for tool in pkunzip pkunpak lharc; do
  link=$prefix/bin/$tool
  [ -L "$link" ] || fail "$link is not a link"
  [ "$(readlink "$link")" = "../libexec/zuberix/$tool" ] ||
    fail "$link points to $(readlink "$link"), not ../libexec/zuberix/$tool"
  [ -f "$prefix/libexec/zuberix/$tool" ] && [ -x "$prefix/libexec/zuberix/$tool" ] ||
    fail "$prefix/libexec/zuberix/$tool is not an executable file"
done
[ -f "$prefix/bin/zuberix" ] && [ ! -L "$prefix/bin/zuberix" ] || fail "bin/zuberix is not the program"
head -n 1 "$prefix/share/doc/zuberix/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "share/doc/zuberix/copyright is not a machine-readable copyright file"

# From here on only PATH finds the programs.
run() { env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$top" LC_ALL=C.UTF-8 "$@"; }
for tool in zuberix pkunzip pkunpak lharc; do
  [ "$(run sh -c "command -v $tool")" = "$prefix/bin/$tool" ] || fail "$tool is not found on PATH"
done
[ "$(run lharc --version)" = "lharc (zuberix) $(run zuberix --version | cut -d' ' -f2)" ] ||
  fail "lharc --version: $(run lharc --version)"

work=$top/work
mkdir "$work"
cd "$work"
printf 'hello, world\n' >HELLO.TXT
seq 1 5000 >NUMBERS.TXT
if command -v zip >/dev/null; then
  zip -q A.ZIP HELLO.TXT NUMBERS.TXT
else
  python3 -c 'import zipfile; z = zipfile.ZipFile("A.ZIP", "w", zipfile.ZIP_DEFLATED); z.write("HELLO.TXT"); z.write("NUMBERS.TXT"); z.close()'
fi
run pkunzip -v A.ZIP | grep -q 'NUMBERS.TXT' || fail "pkunzip -v A.ZIP does not list NUMBERS.TXT"
run zuberix 'A.ZIP' >zuberix.log 2>&1 || { cat zuberix.log; fail "zuberix 'A.ZIP' failed"; }
[ -f A.LZH ] && [ ! -e A.ZIP ] || fail "zuberix 'A.ZIP' did not replace A.ZIP with A.LZH"
run lharc t A.LZH >/dev/null || fail "lharc t A.LZH"
run lharc l A.LZH | grep -q 'HELLO.TXT' || fail "lharc l A.LZH does not list HELLO.TXT"
mkdir out
run lharc e A.LZH out >/dev/null || fail "lharc e A.LZH out"
cmp -s out/NUMBERS.TXT NUMBERS.TXT || fail "NUMBERS.TXT from A.LZH differs"

if command -v man >/dev/null; then
  for page in zuberix pkunzip pkunpak lharc; do
    where=$(run env MANPATH="$prefix/share/man" man -w "$page" 2>/dev/null) || fail "man -w $page finds no page"
    [ "$where" = "$prefix/share/man/man1/$page.1.gz" ] || fail "man -w $page: $where"
  done
  run env MANPATH="$prefix/share/man" MANWIDTH=80 man lharc 2>/dev/null | head -n 1 |
    grep -q '^LHARC(1)' || fail "man lharc does not show the page"
fi

# A package build installs to /usr under a staging DESTDIR: the links are the
# same relative ones and resolve inside it.
stage=$top/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null || fail "DESTDIR install"
for tool in pkunzip pkunpak lharc; do
  [ "$(readlink "$stage/usr/bin/$tool")" = "../libexec/zuberix/$tool" ] &&
    [ -x "$stage/usr/bin/$tool" ] || fail "DESTDIR: usr/bin/$tool does not reach usr/libexec/zuberix/$tool"
done
echo "install test: passed ($prefix)"
