#!/usr/bin/env bash
# Builds ZUBERIX and converts a demonstration set of ZIP and ARC archives in
# ./demo, made on the spot from files every Debian machine has (and from the
# DOS-era archives in ../shared/fixtures when that folder is there).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
# A line before each long step: the build prints nothing of its own here, and
# without them the first run looks as though it hangs.
say() { echo "demo: $*"; }
say "checking the Debian packages the build needs (installing what is missing)..."
scripts/setup.sh
say "building in build/ (a few minutes the first time, seconds after that)..."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
say "built build/bin/zuberix and build/libexec/zuberix/{pkunzip,pkunpak,lharc}"

say "making the demonstration archives in demo/..."
rm -rf demo && mkdir -p demo/src
cp /usr/share/common-licenses/{GPL-3,LGPL-2.1,Apache-2.0,Artistic} demo/src/
cp /etc/services demo/src/SERVICES
zcat /usr/share/man/man1/bash.1.gz > demo/src/BASH.1 2>/dev/null || cp /etc/passwd demo/src/BASH.1
(cd demo/src && zip -q -9 ../DOCS.ZIP GPL-3 LGPL-2.1 Apache-2.0 && zip -q -0 ../DSTORED.ZIP Artistic)
(cd demo/src && arc a ../DEBIAN.ARC SERVICES BASH.1 >/dev/null)
# What archives made today hold: folders, long names, two README.TXT once
# flattened, and a modern method (bzip2).
mkdir -p "demo/src/Release Notes/doc" "demo/src/Release Notes/src"
cp /usr/share/common-licenses/GPL-3 "demo/src/Release Notes/Read Me First.text"
cp /usr/share/common-licenses/Apache-2.0 "demo/src/Release Notes/doc/README.TXT"
cp /etc/services "demo/src/Release Notes/src/README.TXT"
(cd demo/src && zip -q -r ../DLONG.ZIP "Release Notes")
(cd demo/src && 7zz a -tzip -mm=BZip2 ../DMODERN.ZIP LGPL-2.1 SERVICES >/dev/null)
fixtures=$top/../shared/fixtures
if [ -d "$fixtures" ]; then
  cp "$fixtures/zip_m1_m6_pkzip110_default_PKZ110.ZIP" demo/DPKZ110.ZIP
  cp "$fixtures/arc_m9_m8_m3_squashed.ARC" demo/DSQUASH.ARC
  cp "$fixtures/zip_m6_m0_dirs_cp866name.ZIP" demo/DCP866.ZIP
fi
# A damaged copy, made on purpose: the run keeps it and goes on.
head -c 1000 demo/DOCS.ZIP > demo/DBROKEN.ZIP
chmod u+w demo/*.*
rm -rf demo/src

cd demo
echo "Converting these archives in $top/demo:"
ls -l ./*.*
sleep 2
# The damaged archive as it was, to show it is kept unchanged; a temporary
# file, so an interrupted demo leaves nothing in the source tree.
broken=$(mktemp)
trap 'rm -f "$broken"' EXIT
cp DBROKEN.ZIP "$broken"
status=0
"$top/build/bin/zuberix" --keep-going 'D*.*' || status=$?
echo "New archives in demo/: $(ls -- *.LZH | tr "\n" " ")"
# Exit status 1 says that an archive was kept: DBROKEN.ZIP, and it alone.
if [ "$status" -ne 1 ] || ! cmp -s DBROKEN.ZIP "$broken" || [ -e DBROKEN.LZH ]; then
  echo "demo: zuberix ended with status $status; expected only DBROKEN.ZIP to be kept" >&2
  exit 1
fi
echo "DBROKEN.ZIP, damaged on purpose, is kept as it was."
