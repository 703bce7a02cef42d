#!/bin/sh
# LHARC against gzip -9 and jlha on a corpus any Debian machine can build,
# with LZMA at each method's window as the bound of what that window allows.
# Usage: bench/lzh.sh [BUILD_DIR]   (default: build; needs the lharc target built)
# Prints the packed sizes by kind of file for every method, the totals with
# their ratios to gzip -9 (with and without the incompressible and the large
# file), and the whole-command times of each tool on the whole corpus, min and
# median of RUNS runs (default 5). lharc runs at its default thread budget,
# and its -lh5- also with ZUBERIX_THREADS=1, on one CPU beside jlha on the
# same CPU (taskset), with the speed ratio of the two and the sizes of that
# archive against jlha's and gzip -9's. Two goals are checked at the end
# (reported, never failing the run): -lh5- on one thread at least 1.5 times
# jlha's speed on one CPU, and at the default at least twice as fast as
# gzip -9. jlha comes with Debian's jlha-utils; without it its figures are
# skipped, saying so.
set -eu

runs=${RUNS:-5}
build=${1:-build}
lharc=$(cd "$build" && pwd)/libexec/zuberix/lharc
[ -x "$lharc" ] || { echo "no lharc in $build (build the lharc target)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lzh-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus=$work/CORPUS
mkdir "$corpus"

# Every corpus file is one member, under a DOS name whose first letters give
# its kind: L licence texts, M man pages (uncompressed), H C headers,
# B programs, R incompressible bytes, S a small file, X a large file.
n=0
for f in /usr/share/common-licenses/*; do
  [ -f "$f" ] && n=$((n + 1)) && cat "$f" > "$corpus/L$n.TXT"
done
n=0
for f in $(find /usr/share/man/man1 -name '*.gz' | LC_ALL=C sort | head -n 150); do
  n=$((n + 1)); gzip -dc "$f" > "$corpus/M$n.TXT"
done
n=0
for f in $(find /usr/include -maxdepth 2 -name '*.h' | LC_ALL=C sort | head -n 300); do
  n=$((n + 1)); cat "$f" > "$corpus/H$n.H"
done
n=0
for p in bash ls cp tar gzip find sort grep; do
  [ -f "/usr/bin/$p" ] && n=$((n + 1)) && cat "/usr/bin/$p" > "$corpus/B$n.EXE"
done
head -c 1048576 /dev/urandom > "$corpus/R1.BIN"
head -c 1500 /usr/share/common-licenses/GPL-3 > "$corpus/S1.TXT"
find /usr/share/man/man1 /usr/share/man/man8 -name '*.gz' | LC_ALL=C sort | while read -r f; do
  gzip -dc "$f"; done | head -c 6000000 > "$corpus/X1.TXT"

now() { date +%s.%N; }
elapsed() { echo "$1 $2" | awk '{ printf "%.2f", $2 - $1 }'; }
# time_once NAME COMMAND...: one run's wall seconds onto NAME's list;
# summarize NAME: NAME_min and NAME_median from it; timed NAME COMMAND...:
# $runs runs, summarized.
time_once() {
  name=$1
  shift
  t0=$(now)
  "$@"
  t1=$(now)
  echo "$(elapsed "$t0" "$t1")" >> "$work/$name.times"
}
summarize() {
  eval "${1}_min=$(sort -n "$work/$1.times" | awk 'NF { print; exit }')"
  eval "${1}_median=$(sort -n "$work/$1.times" | awk 'NF { v[n++] = $1 } END { print v[int((n - 1) / 2)] }')"
}
timed() {
  i=0
  while [ $i -lt "$runs" ]; do
    time_once "$@"
    i=$((i + 1))
  done
  summarize "$1"
}
# One CPU of those this shell may use, for the one-CPU runs.
one_cpu=
if command -v taskset > /dev/null 2>&1; then
  one_cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
fi
pinned() {  # one-cpu|all COMMAND...
  where=$1
  shift
  if [ "$where" = one-cpu ] && [ -n "$one_cpu" ]; then taskset -c "$one_cpu" "$@"; else "$@"; fi
}

total_in=$(cat "$corpus"/* | wc -c)
echo "corpus: $(ls "$corpus" | wc -l) files, $total_in bytes"
echo

# gzip -9, one .gz per file.
mkdir "$work/gz"
gzip_all() { for f in "$corpus"/*; do gzip -9 -c "$f" > "$work/gz/$(basename "$f").gz"; done; }
timed gz gzip_all
gz_total=$(cat "$work"/gz/* | wc -c)

# The reference for what a window allows: LZMA (xz, always on Debian) with
# the window of each method. Its adaptive coder, repeat-distance matches and
# literal contexts are more than any LZH encoder can use, so on sizeable
# data no -lhN- archive comes down to its figure; how near a target lies to
# it says what the target asks. A file it cannot shrink counts as stored, as every archiver keeps it.
for w in 8:lh5 32:lh6 64:lh7; do
  for f in "$corpus"/*; do
    packed=$(xz --format=raw --lzma1=preset=9e,dict=${w%%:*}KiB -c "$f" | wc -c)
    size=$(wc -c < "$f")
    echo "$(basename "$f") $([ "$packed" -lt "$size" ] && echo "$packed" || echo "$size")"
  done > "$work/lzma_${w#*:}.sizes"
done

member_sizes() {  # archive -> "NAME packed" lines from our listing
  "$lharc" l "$1" | awk 'NR > 2 && NF >= 9 { print $1, $3 }'
}

# lharc_into ARCHIVE one-cpu|all VAR=VALUE...: the whole corpus into a new archive.
lharc_into() {
  archive=$1
  where=$2
  shift 2
  rm -f "$work/$archive"
  (cd "$work" && pinned "$where" env "$@" "$lharc" a "$archive" 'CORPUS\*.*' > /dev/null)
}
for m in lh5 lh6 lh7; do
  timed "our_$m" lharc_into "OUR_$m.LZH" all ZUBERIX_LZH_METHOD=$m
  member_sizes "$work/OUR_$m.LZH" > "$work/our_$m.sizes"
done

have_jlha=no
if command -v jlha > /dev/null 2>&1; then
  have_jlha=yes
  jlha_into() {  # ARCHIVE METHOD_DIGIT one-cpu|all
    rm -f "$work/$1"
    (cd "$corpus" && pinned "$3" jlha "ao$2" "../$1" * > /dev/null 2>&1) || true
  }
  for m in 5 7; do
    timed "jlha_lh$m" jlha_into "JLHA_lh$m.LZH" $m all
    member_sizes "$work/JLHA_lh$m.LZH" > "$work/jlha_lh$m.sizes" 2>/dev/null || : > "$work/jlha_lh$m.sizes"
  done
fi
# lharc on one thread and jlha on the same CPU take turns, so a change in
# the machine's speed meets both alike.
i=0
while [ $i -lt "$runs" ]; do
  time_once one_thread lharc_into ONE_THREAD.LZH one-cpu ZUBERIX_LZH_METHOD=lh5 ZUBERIX_THREADS=1
  [ "$have_jlha" = yes ] && time_once jlha_one jlha_into JLHA_ONE.LZH 5 one-cpu
  i=$((i + 1))
done
summarize one_thread
[ "$have_jlha" = yes ] && summarize jlha_one
cmp -s "$work/ONE_THREAD.LZH" "$work/OUR_lh5.LZH" || echo "lharc: the archive differs on one thread" >&2

kinds="L:licences M:man-pages H:headers B:programs R:random S:small X:large"
fmt='%-10s %5s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n'
printf "$fmt" kind files original gzip-9 lh5 lh6 lh7 jlha-lh5 jlha-lh7 lzma-8K lzma-32K lzma-64K
ls "$corpus" | while read -r f; do
  echo "$f $(wc -c < "$corpus/$f") $(wc -c < "$work/gz/$f.gz")"
done > "$work/plain.sizes"
for k in $kinds; do
  letter=${k%%:*}
  row="${k#*:} $(awk -v l="$letter" 'substr($1, 1, 1) == l { n++; o += $2; g += $3 } END { print n + 0, o + 0, g + 0 }' "$work/plain.sizes")"
  for s in our_lh5 our_lh6 our_lh7 jlha_lh5 jlha_lh7 lzma_lh5 lzma_lh6 lzma_lh7; do
    v=$(awk -v l="$letter" 'substr(toupper($1), 1, 1) == l { t += $2; n++ } END { if (n) print t; else print "-" }' "$work/$s.sizes" 2>/dev/null)
    row="$row ${v:--}"
  done
  printf "$fmt" $row
done
echo

archive_size() { [ -f "$1" ] && wc -c < "$1" || echo 0; }
report() {  # name bytes [timing name]
  if [ -n "${3:-}" ]; then
    eval "lo=\$${3}_min med=\$${3}_median"
  else
    lo=0 med=0
  fi
  awk -v n="$1" -v b="$2" -v g="$gz_total" -v lo="$lo" -v med="$med" -v total="$total_in" \
    'BEGIN { printf "%-16s %10d bytes  %.4f x gzip -9  %6.2f / %6.2f s  %6.1f MB/s\n", n, b, b / g, lo, med,
             total / 1e6 / (med > 0 ? med : 1e-9) }'
}
cpus=$(nproc)
echo "totals (whole archives against the sum of the .gz files; seconds min / median of $runs, MB/s at the median):"
report gzip-9 "$gz_total" gz
report lharc-lh5 "$(archive_size "$work/OUR_lh5.LZH")" our_lh5
report lharc-lh6 "$(archive_size "$work/OUR_lh6.LZH")" our_lh6
report lharc-lh7 "$(archive_size "$work/OUR_lh7.LZH")" our_lh7
report "lh5 1 thread" "$(archive_size "$work/ONE_THREAD.LZH")" one_thread
if [ "$have_jlha" = yes ]; then
  report jlha-lh5 "$(archive_size "$work/JLHA_lh5.LZH")" jlha_lh5
  report jlha-lh7 "$(archive_size "$work/JLHA_lh7.LZH")" jlha_lh7
  report "jlha-lh5 1 CPU" "$(archive_size "$work/JLHA_ONE.LZH")" jlha_one
else
  echo "jlha not installed (install jlha-utils): skipped"
fi
# Data only, no headers: a little in LZMA's favour.
for m in lh5:8 lh6:32 lh7:64; do
  report "lzma ${m#*:} KiB" "$(awk '{ t += $2 } END { print t }' "$work/lzma_${m%%:*}.sizes")" |
    sed "s/  *0.00 \/  *0.00 s.*/  (the -${m%%:*}- window; bound, not a peer)/"
done
echo "lharc's default: $cpus CPUs here; the one-CPU runs on CPU ${one_cpu:-(any: no taskset)}"

# The one-CPU comparison: speed (jlha's seconds over ours, on the medians
# and on the minima) and the -lh5- archive against jlha's and the .gz files.
echo
if [ "$have_jlha" = yes ]; then
  awk -v a="$one_thread_median" -v b="$jlha_one_median" -v am="$one_thread_min" -v bm="$jlha_one_min" \
      -v s="$(archive_size "$work/ONE_THREAD.LZH")" -v j="$(archive_size "$work/JLHA_ONE.LZH")" -v g="$gz_total" \
    'BEGIN { printf "one CPU, -lh5-: lharc on one thread %.2fx jlha'"'"'s speed (median; %.2fx on the minima); its archive %.4f x jlha'"'"'s, %.4f x gzip -9\n",
             b / (a > 0 ? a : 1e-9), bm / (am > 0 ? am : 1e-9), s / (j > 0 ? j : 1e-9), s / g }'
else
  echo "one CPU, -lh5-: jlha not installed (install jlha-utils): no comparison"
fi

# The goals, on the medians.
echo
goal() {  # text ours theirs factor: ours * factor <= theirs is met
  awk -v t="$1" -v a="$2" -v b="$3" -v f="$4" 'BEGIN {
    printf "goal: %s: %.2f s against %.2f s (%.2fx): %s\n", t, a, b, b / (a > 0 ? a : 1e-9),
           a * f <= b ? "met" : "missed" }'
}
if [ "$have_jlha" = yes ]; then
  goal "-lh5- on one thread at least 1.5x jlha's speed on one CPU" "$one_thread_median" "$jlha_one_median" 1.5
else
  echo "goal: -lh5- on one thread at least 1.5x jlha's speed on one CPU: not checked (install jlha-utils)"
fi
goal "-lh5- at the default at least twice as fast as gzip -9" "$our_lh5_median" "$gz_median" 2

# The same totals without the incompressible file (equal for every tool) and
# without the large file (whose repeats lie mostly beyond -lh5-'s 8 KiB window).
echo
for skip in R X; do
  label=$([ $skip = R ] && echo "without the incompressible file" || echo "without the large file")
  gz=$(awk -v l=$skip 'substr($1, 1, 1) != l { t += $3 } END { print t }' "$work/plain.sizes")
  line="$label: members (header and data) against the .gz files ($gz bytes):"
  for s in our_lh5 our_lh6 our_lh7 jlha_lh5 jlha_lh7 lzma_lh5 lzma_lh7; do
    [ -s "$work/$s.sizes" ] || continue
    line="$line $(awk -v l=$skip -v g="$gz" -v n="${s#*_}" 'substr(toupper($1), 1, 1) != l { t += $2 + 27 + length($1) } END { printf "%s%s %.4f", (FILENAME ~ /jlha/ ? "jlha-" : FILENAME ~ /lzma/ ? "lzma-window-" : ""), n, t / g }' "$work/$s.sizes")"
  done
  echo "$line"
done
