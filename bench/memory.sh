#!/usr/bin/env bash
# PKUNZIP's peak memory ("Maximum resident set size" of /usr/bin/time -v) on
# `pkunzip -t`, which must not grow with the thread budget nor with the archive:
#   - two bzip2 ZIPs at ZUBERIX_THREADS=1, 6 and 15: ZERO.ZIP, 1.5 GB of zeros in
#     some 1.7 KB, whose every block decodes to some 45 MB, and TEXT.ZIP, 12 MB
#     of mixed text (C headers, licences, documents), blocks of about 900 kB;
#   - STORED.ZIP, one stored member of 300 MB.
# Beside each, the peers on the same archive: `7zz t` (on all CPUs, and with
# -mmt=1) and Info-ZIP's `unzip -tq`. The figure is the largest of the runs, in
# MiB, with the median wall-clock time for scale. Goals: every budget within
# one bound (128 MiB) on the bzip2 archives, and the stored one under a tenth
# of its size.
#
#   bench/memory.sh [BUILD_DIR]   a tree with libexec/zuberix/pkunzip (default build)
#   RUNS=3                        runs of each command
set -euo pipefail
build=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
build=${build:-build}
runs=${RUNS:-3}
. bench/lib.sh
need_programs 7zz unzip python3
[ -x /usr/bin/time ] || { echo "/usr/bin/time: not installed (apt-get install time)" >&2; exit 1; }
use_pkunzip "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

text_corpus TEXT.TXT

# One-member ZIPs written here, streaming, so that no 1.5 GB or 300 MB file
# is made first: the bzip2 ones through Python's bz2 module, the stored one
# from random bytes; the local header is filled in once the CRC is known.
python3 - <<'EOF'
import bz2, os, struct, zlib

def write_zip(archive, name, method, chunks):
    n = name.encode()
    with open(archive, "wb") as f:
        f.write(b"\0" * (30 + len(n)))
        crc, size, packed = 0, 0, 0
        packer = bz2.BZ2Compressor(9) if method == 12 else None
        for chunk in chunks:
            crc, size = zlib.crc32(chunk, crc), size + len(chunk)
            out = packer.compress(chunk) if packer else chunk
            f.write(out)
            packed += len(out)
        if packer:
            out = packer.flush()
            f.write(out)
            packed += len(out)
        central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 46, 46, 0, method, 0x6000, 0x2821, crc,
                              packed, size, len(n), 0, 0, 0, 0, 0, 0) + n
        f.write(central)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), 30 + len(n) + packed, 0))
        f.seek(0)
        f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 46, 0, method, 0x6000, 0x2821, crc, packed, size,
                            len(n), 0) + n)

zeros = bytes(1 << 24)
write_zip("ZERO.ZIP", "ZERO.BIN", 12, (zeros for _ in range(90)))
text = open("TEXT.TXT", "rb").read()
write_zip("TEXT.ZIP", "TEXT.TXT", 12, [text])
write_zip("STORED.ZIP", "RANDOM.BIN", 0, (os.urandom(1 << 20) for _ in range(286)))
EOF

# "peak_MiB median_seconds" of a command over the runs; "-" when it fails.
measure() {
  local peaks=() secs=()
  for ((i = 0; i < runs; i++)); do
    if ! /usr/bin/time -v "$@" >/dev/null 2>time.out; then
      echo "- -"
      return
    fi
    peaks+=("$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.out)")
    secs+=("$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
      for (j = 1; j <= n; j++) s = s * 60 + t[j]; print s }' time.out)")
  done
  printf '%s %s\n' "$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1 | awk '{ printf "%.1f", $1 / 1024 }')" \
    "$(printf '%s\n' "${secs[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] }')"
}

row() {  # archive, what, command...
  local archive=$1 what=$2
  shift 2
  read -r peak secs < <(measure "$@")
  printf '%-11s %12s  %-28s %9s %8s\n' "$archive" "$(stat -c %s "$archive")" "$what" "$peak" "$secs"
}

echo "$runs runs each: the largest peak, the median time"
printf '%-11s %12s  %-28s %9s %8s\n' archive bytes command "peak MiB" seconds
worst_bzip2=0
for archive in ZERO.ZIP TEXT.ZIP; do
  for threads in 1 6 15; do
    line=$(row "$archive" "pkunzip -t, threads $threads" env ZUBERIX_THREADS="$threads" "$pkunzip" -t "$archive")
    echo "$line"
    peak=$(awk '{ print $(NF - 1) }' <<<"$line")
    worst_bzip2=$(echo "if ($peak > $worst_bzip2) $peak else $worst_bzip2" | bc)
  done
  row "$archive" "7zz t" 7zz t "$archive"
  row "$archive" "7zz t -mmt=1" 7zz t -mmt=1 "$archive"
  row "$archive" "unzip -tq" unzip -tq "$archive"
done
line=$(row STORED.ZIP "pkunzip -t" "$pkunzip" -t STORED.ZIP)
echo "$line"
stored_peak=$(awk '{ print $(NF - 1) }' <<<"$line")
row STORED.ZIP "7zz t" 7zz t STORED.ZIP
row STORED.ZIP "unzip -tq" unzip -tq STORED.ZIP

stored_mib=$(echo "$(stat -c %s STORED.ZIP) / 1048576" | bc -l)
printf 'goal, bzip2 at every budget within 128 MiB: %s (largest %s MiB)\n' \
  "$(echo "$worst_bzip2 <= 128" | bc | sed 's/1/met/; s/0/missed/')" "$worst_bzip2"
printf 'goal, the stored archive under a tenth of its %.0f MiB: %s (%s MiB)\n' "$stored_mib" \
  "$(echo "$stored_peak != 0 && $stored_peak * 10 < $stored_mib" | bc | sed 's/1/met/; s/0/missed/')" "$stored_peak"
