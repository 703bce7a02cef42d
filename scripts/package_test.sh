#!/usr/bin/env bash
# Builds the Debian package, checks it (dpkg-deb, lintian), then installs it
# with apt into a throwaway root and, with the programs PATH finds there,
# converts a ZIP and an ARC archive, lists and tests with lharc, pkunzip and
# pkunpak, and shows their manual pages. The throwaway root is the first of these that works:
#   container  a debian:12 container (docker with a running daemon, the image
#              there or pullable)
#   overlay    this machine's root file system under a copy-on-write layer
#              kept in memory (unshare, overlayfs, chroot; needs root or sudo),
#              gone when the test ends
#   host       this machine itself: apt install, the checks, apt-get remove;
#              only with --allow-host-install, meant for a throwaway CI machine
# With none of them it says so and skips (exit status 0).
# ZUBERIX_PACKAGE_TEST_WAY=container, overlay or host tries that one only.
#
#   scripts/package_test.sh [--allow-host-install]
set -euo pipefail
cd "$(dirname "$0")/.."

allow_host=false
case "${1:-}" in
  --allow-host-install) allow_host=true ;;
  "") ;;
  *) echo "usage: scripts/package_test.sh [--allow-host-install]" >&2; exit 2 ;;
esac

say() { echo "package test: $*"; }
fail() { echo "package test: FAILED: $*" >&2; exit 1; }

case "${ZUBERIX_PACKAGE_TEST_WAY:-}" in
  ""|container|overlay|host) ;;
  *) fail "ZUBERIX_PACKAGE_TEST_WAY must be container, overlay or host" ;;
esac

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

scripts/setup.sh lintian
deb=$(scripts/package.sh | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
say "built $deb"

# The package itself: its fields, its dependencies, its files.
[ "$(dpkg-deb -f "$deb" Package)" = zuberix ] || fail "the package is not named zuberix"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the package's section is not utils"
[ "$(basename "$deb")" = "zuberix_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "$(basename "$deb") is not named zuberix_VERSION_ARCH.deb"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libbz2 liblzma5 libzstd1 zlib1g liblhasa0 libstdc++6 libc6; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# Each entry as "path" or, for a link, "path -> target".
contents=$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//')
for file in ./usr/bin/zuberix ./usr/libexec/zuberix/{pkunzip,pkunpak,lharc} \
            ./usr/share/man/man1/{zuberix,pkunzip,pkunpak,lharc}.1.gz \
            ./usr/share/doc/zuberix/{copyright,README.md} \
            ./usr/share/doc/zuberix/doc/{internals,formats,development}.md; do
  grep -qx -- "$file" <<<"$contents" || fail "the package lacks $file"
done
# The outside programs are commands on PATH as well: relative links in
# /usr/bin to the programs in /usr/libexec/zuberix, which zuberix runs.
for tool in pkunzip pkunpak lharc; do
  grep -qx -- "./usr/bin/$tool -> ../libexec/zuberix/$tool" <<<"$contents" ||
    fail "the package lacks the link /usr/bin/$tool -> ../libexec/zuberix/$tool"
done
# Read whole before it is judged: a reader that stops early would end tar by
# SIGPIPE, which pipefail takes for a failure.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/zuberix/copyright)
[ "${copyright%%$'\n'*}" = 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
  fail "/usr/share/doc/zuberix/copyright is not in the machine-readable format"
say "dpkg-deb: fields, dependencies, files and links as they should be"

# lintian: no error and no warning, every tag counted.
if command -v lintian >/dev/null; then
  report=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  [ -z "$report" ] || echo "$report"
  if grep -q '^[EW]:' <<<"$report"; then fail "lintian reports errors or warnings"; fi
  say "lintian: no errors or warnings"
else
  say "lintian is not installed; its check is skipped"
fi

# What runs in the throwaway root, as root: install with apt, convert, check,
# remove. $1 is the package's path there.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$deb" "$stage/"
chmod 755 "$stage"
chmod 644 "$stage/$(basename "$deb")"
cat >"$stage/inside.sh" <<'INSIDE'
set -eu
deb=$1
version=$2
say() { echo "package test: $*"; }
fail() { echo "package test: FAILED: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
if [ -n "${FETCH_PEERS:-}" ]; then
  apt-get update -qq
  apt-get install -y -qq zip arc lhasa man-db >/dev/null
fi

apt-get install -y -qq "$deb" >/dev/null 2>&1 || apt-get install -y "$deb" || fail "apt cannot install $deb"
dpkg -S /usr/bin/zuberix | grep "^zuberix:" >/dev/null || fail "/usr/bin/zuberix is not the package's"
say "installed with apt: $(dpkg-query -W -f='${Package} ${Version}' zuberix)"

# The installed programs only, found on PATH: a clean environment.
run() { env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
for tool in zuberix pkunzip pkunpak lharc; do
  [ "$(run sh -c "command -v $tool")" = "/usr/bin/$tool" ] || fail "$tool is not /usr/bin/$tool"
  dpkg -S "/usr/bin/$tool" | grep "^zuberix:" >/dev/null || fail "/usr/bin/$tool is not the package's"
done
[ "$(run zuberix --version)" = "ZUBERIX $version" ] || fail "zuberix --version: $(run zuberix --version)"
for tool in pkunzip pkunpak lharc; do
  [ "$(run "$tool" --version)" = "$tool (zuberix) $version" ] ||
    fail "$tool --version: $(run "$tool" --version)"
done

work=$(mktemp -d)
cd "$work"
printf 'hello, world\n' >HELLO.TXT
seq 1 20000 >NUMBERS.TXT
mkdir doc
printf 'read me\n' >doc/README.TXT
zip -q -r A.ZIP HELLO.TXT NUMBERS.TXT doc
arc a B.ARC HELLO.TXT NUMBERS.TXT >/dev/null
run pkunzip -v A.ZIP >pkunzip.log 2>&1 || { cat pkunzip.log; fail "pkunzip -v A.ZIP failed"; }
grep -q 'NUMBERS.TXT' pkunzip.log || { cat pkunzip.log; fail "pkunzip -v A.ZIP lacks NUMBERS.TXT"; }
run pkunpak -v B.ARC >pkunpak.log 2>&1 || { cat pkunpak.log; fail "pkunpak -v B.ARC failed"; }
grep -q 'NUMBERS.TXT' pkunpak.log || { cat pkunpak.log; fail "pkunpak -v B.ARC lacks NUMBERS.TXT"; }

# Output to a file: the plain lines, no screen.
run zuberix 'A.ZIP' >zip.log 2>&1 || { cat zip.log; fail "zuberix 'A.ZIP' failed"; }
[ -f A.LZH ] || fail "zuberix 'A.ZIP' made no A.LZH"
[ ! -e A.ZIP ] || fail "A.ZIP was kept without /K"
grep -q 'Files Converted: 1' zip.log || { cat zip.log; fail "no statistics for A.ZIP"; }
run zuberix 'b.arc' /K >arc.log 2>&1 || { cat arc.log; fail "zuberix 'b.arc' /K failed"; }
[ -f B.LZH ] && [ -f B.ARC ] || fail "zuberix 'b.arc' /K: B.LZH made and B.ARC kept expected"
[ ! -e 'LHARC.#$%' ] && [ ! -e COMP.VUE ] || fail "work files left behind"
cat zip.log

for archive in A.LZH B.LZH; do
  lhasa t "$archive" >/dev/null || fail "lhasa t $archive"
  run lharc t "$archive" >/dev/null || fail "lharc t $archive"
done
run lharc l A.LZH >lharc.log 2>&1 || { cat lharc.log; fail "lharc l A.LZH failed"; }
grep -q 'NUMBERS.TXT' lharc.log || { cat lharc.log; fail "lharc l A.LZH lacks NUMBERS.TXT"; }
cat lharc.log
# What lhasa extracts is what went in, whatever letter case it gives the names.
mkdir out
(cd out && lhasa xq ../A.LZH)
same() {
  found=$(ls out | grep -ix "$1") || fail "A.LZH has no $1"
  cmp -s "out/$found" "$2" || fail "$1 in A.LZH differs from $2"
}
same HELLO.TXT HELLO.TXT
same NUMBERS.TXT NUMBERS.TXT
same README.TXT doc/README.TXT
say "converted A.ZIP and B.ARC with the installed zuberix; pkunzip -v, pkunpak -v, lharc l, lhasa t and lharc t pass"

for page in zuberix pkunzip pkunpak lharc; do
  where=$(man -w "$page" 2>/dev/null) || fail "man -w $page finds no page"
  [ "$where" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $where"
done
for page in zuberix lharc; do
  title=$(echo "$page" | tr a-z A-Z)
  MANWIDTH=80 man "$page" 2>/dev/null | sed -n 1p | grep -q "^$title(1)" || fail "man $page does not show the page"
done
say "man -w finds all four pages; man zuberix and man lharc show theirs"

apt-get remove -y -qq zuberix >/dev/null 2>&1 || fail "apt-get remove zuberix"
for file in /usr/bin/zuberix /usr/bin/pkunzip /usr/bin/pkunpak /usr/bin/lharc /usr/libexec/zuberix; do
  [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file left after apt-get remove"
done
say "removed again, nothing left"
rm -rf "$work"
INSIDE

# Each way returns 100 when it is not there, before it installs anything.
container_test() {
  command -v docker >/dev/null && docker info >/dev/null 2>&1 || return 100
  docker image inspect debian:12 >/dev/null 2>&1 || docker pull -q debian:12 >/dev/null 2>&1 ||
    return 100
  say "using a debian:12 container"
  # The files go in on standard input, so a daemon elsewhere works too.
  tar -C "$stage" -c . | docker run -i --rm -e FETCH_PEERS=1 debian:12 sh -c \
    'mkdir /stage && tar -C /stage -x && sh /stage/inside.sh "/stage/$1" "$2"' \
    container "$(basename "$deb")" "$version"
}

overlay_test() {
  command -v unshare >/dev/null && grep -qw overlay /proc/filesystems || return 100
  [ -z "$sudo" ] || $sudo -n true 2>/dev/null || return 100
  $sudo unshare --mount true 2>/dev/null || return 100
  # Everything is mounted in a mount namespace of its own: when it ends, the
  # layer and every mount go with it, and this machine never sees them.
  local top status=0
  top=$(mktemp -d)
  $sudo unshare --mount --pid --fork --propagation private bash -euc '
      top=$1 stage=$2 deb=$3 version=$4
      root=$top/root
      {
        mount -t tmpfs zuberix-package-test "$top" &&
        mkdir "$top/upper" "$top/work" "$root" &&
        mount -t overlay overlay -o "lowerdir=/,upperdir=$top/upper,workdir=$top/work" "$root" &&
        mount --rbind /dev "$root/dev" &&
        mount -t proc proc "$root/proc" &&
        mount -t tmpfs tmpfs "$root/tmp"
      } 2>/dev/null || exit 100
      mkdir "$root/tmp/stage"
      cp "$stage/inside.sh" "$stage/$deb" "$root/tmp/stage/"
      echo "package test: using an overlay of / (a copy-on-write root in memory)"
      chroot "$root" /bin/sh /tmp/stage/inside.sh "/tmp/stage/$deb" "$version"
    ' overlay "$top" "$stage" "$(basename "$deb")" "$version" || status=$?
  rmdir "$top" 2>/dev/null || true
  return "$status"
}

host_test() {
  $allow_host || return 100
  if dpkg-query -W -f='${Status}' zuberix 2>/dev/null | grep -q "install ok installed"; then
    say "zuberix is installed on this machine already; it is left alone"
    return 100
  fi
  say "installing on this machine itself (--allow-host-install)"
  local status=0
  $sudo sh "$stage/inside.sh" "$deb" "$version" || status=$?
  if dpkg-query -W -f='${Status}' zuberix 2>/dev/null | grep -q "install ok installed"; then
    $sudo apt-get remove -y -qq zuberix >/dev/null 2>&1 || true
  fi
  return "$status"
}

ways=(container_test overlay_test host_test)
[ -z "${ZUBERIX_PACKAGE_TEST_WAY:-}" ] || ways=("${ZUBERIX_PACKAGE_TEST_WAY}_test")
for way in "${ways[@]}"; do
  status=0
  "$way" || status=$?
  case "$status" in
    0) say "passed"; exit 0 ;;
    100) ;;
    *) fail "the install test failed" ;;
  esac
done
say "skipped the install test: none of ${ways[*]%_test} is there" \
  "(a container needs docker, an overlay root needs root or sudo, host needs --allow-host-install)"
