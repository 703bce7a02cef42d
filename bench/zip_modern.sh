#!/usr/bin/env bash
# PKUNZIP's speed on the methods of modern writers. Makes one archive per method,
# each holding the same member of about 12 MB of mixed text (C headers, licences
# and documents), and times "pkunzip -t" on it against "7zz t" in the same run:
# Deflate64, BZip2, LZMA and PPMd (7-Zip's default order 6 and 16 MiB, and
# order 8 with 64 MiB) written by 7zz, xz and zstd by a small writer here (no
# installed tool puts them into a ZIP). PPMd decodes on one thread in both, so
# its goal is 0.8 or more. Min and median of the runs; the
# ratio is 7zz's time over ours (goal: 0.9 or more). Both decode bzip2 on
# several threads, so a second pair holds each to one: PKUNZIP with
# ZUBERIX_THREADS=1 against "7zz t -mmt=1". A method PKUNZIP refuses is
# reported as such.
#
#   bench/zip_modern.sh [BUILD_DIR]   a tree with libexec/zuberix/pkunzip (default build)
#   RUNS=5                            runs of each command
set -euo pipefail
build=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
build=${build:-build}
runs=${RUNS:-5}
. bench/lib.sh
need_programs 7zz python3 zstd
use_pkunzip "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The member: text files in sorted order (so every run measures the same bytes),
# stopped at 12 MB.
text_corpus BIG.TXT
size=$(stat -c %s BIG.TXT)
[ "$size" -ge 8000000 ] || echo "note: only $size bytes of text on this machine" >&2

7zz a -bd -bso0 -bsp0 -tzip -mm=Deflate64 D64.ZIP BIG.TXT
7zz a -bd -bso0 -bsp0 -tzip -mm=BZip2 BZ2.ZIP BIG.TXT
7zz a -bd -bso0 -bsp0 -tzip -mm=LZMA LZMA.ZIP BIG.TXT
7zz a -bd -bso0 -bsp0 -tzip -mm=PPMd PPMD.ZIP BIG.TXT
7zz a -bd -bso0 -bsp0 -tzip -mm=PPMd -mo=8 -mmem=64m PPMD8.ZIP BIG.TXT
# xz through Python's lzma module, zstd through the zstd tool, each packed as a
# one-member ZIP: local header, central directory, end record.
python3 - BIG.TXT <<'EOF'
import lzma, struct, subprocess, sys, zlib
name = sys.argv[1]
data = open(name, "rb").read()
for archive, method in (("XZ.ZIP", 95), ("ZSTD.ZIP", 93)):
    if method == 95:
        packed = lzma.compress(data, format=lzma.FORMAT_XZ)
    else:
        packed = subprocess.run(["zstd", "-q", "-c", "-9", name], check=True, stdout=subprocess.PIPE).stdout
    crc, n = zlib.crc32(data), name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, method, 0x6000, 0x2821, crc,
                        len(packed), len(data), len(n), 0) + n
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, 0, method, 0x6000, 0x2821, crc,
                          len(packed), len(data), len(n), 0, 0, 0, 0, 0, 0) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
    open(archive, "wb").write(local + packed + central + end)
EOF

# "min median" of the wall-clock times of a command, in seconds.
times() {
  local t0 t1 all=()
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    all+=("$(echo "$t1 - $t0" | bc)")
  done
  printf '%s\n' "${all[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.3f %.3f\n", t[1], t[int((NR + 1) / 2)] }'
}

echo "member: BIG.TXT, $size bytes; $runs runs each; ratio = 7zz time / pkunzip time (min, median)"
printf '%-10s %10s  %15s  %15s  %11s  %15s  %15s  %11s\n' method packed "pkunzip min/med" "7zz min/med" ratio \
  "1 thread" "7zz -mmt=1" ratio
for a in D64 BZ2 LZMA PPMD PPMD8 XZ ZSTD; do
  packed=$(stat -c %s "$a.ZIP")
  if ! 7zz t "$a.ZIP" >/dev/null 2>&1; then
    printf '%-10s %10s  7zz cannot test this archive\n' "$a" "$packed"
    continue
  fi
  if ! "$pkunzip" -t "$a.ZIP" >pkunzip.out 2>&1; then
    printf '%-10s %10s  pkunzip refuses it: %s\n' "$a" "$packed" "$(grep -v '^$' pkunzip.out | tail -1)"
    continue
  fi
  read -r ours_min ours_med < <(times "$pkunzip" -t "$a.ZIP")
  read -r peer_min peer_med < <(times 7zz t "$a.ZIP")
  read -r single_min single_med < <(ZUBERIX_THREADS=1 times "$pkunzip" -t "$a.ZIP")
  read -r one_min one_med < <(times 7zz t -mmt=1 "$a.ZIP")
  printf '%-10s %10s  %7s %7s  %7s %7s  %5.2f %5.2f  %7s %7s  %7s %7s  %5.2f %5.2f\n' "$a" "$packed" \
    "$ours_min" "$ours_med" "$peer_min" "$peer_med" \
    "$(echo "$peer_min / $ours_min" | bc -l)" "$(echo "$peer_med / $ours_med" | bc -l)" \
    "$single_min" "$single_med" "$one_min" "$one_med" \
    "$(echo "$one_min / $single_min" | bc -l)" "$(echo "$one_med / $single_med" | bc -l)"
done
