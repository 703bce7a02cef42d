#!/usr/bin/env bash
# Whole conversions: "zuberix '*.ZIP' /K" and "zuberix '*.ARC' /K" over a corpus of about
# twenty ZIP archives (zip -9) and five ARC archives (arc a) of mixed sizes, made on the spot
# from files every Debian machine has. The peer is the outside programs' work done by hand,
# timed in the same run: for each archive, "unzip -qq" (or "arc x") into a folder, then the
# same build's "lharc a NEW.LZH 'DIR\*.*'". So the ratio zuberix/peer is what the whole run
# costs on top of extracting and packing (listing, scanning, checking the new archive,
# tidying up): 1.00 is no overhead at all, more is slower. The peer extracts with Info-ZIP
# and arc, not with PKUNZIP and PKUNPAK, so where ours extract faster the ratio can fall
# below 1.00. Min and median of the runs.
#
#   bench/convert.sh [BUILD_DIR]    a tree with bin/zuberix and libexec/zuberix/ (default build)
#   RUNS=5                          runs of each command
set -euo pipefail
build=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
build=${build:-build}
runs=${RUNS:-5}
. bench/lib.sh
need_programs zip unzip arc
use_tree "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir corpus stage

# The members: licences, package documents (many of them gzip files, which do not shrink)
# and C headers, up to 100 KB each, picked evenly from the sorted list. Each gets a DOS name
# (F0001.H, ...) so that every archive converts whole.
find /usr/share/common-licenses /usr/share/doc /usr/include -type f -size +200c -size -100k \
  2>/dev/null | LC_ALL=C sort > all.txt
total=$(wc -l < all.txt)
# 20 ZIP archives, 1 to 100 members, then 5 ARC archives, 3 to 40 members.
zip_counts=(1 1 2 2 3 4 5 6 8 10 12 15 20 25 30 40 50 60 80 100)
arc_counts=(3 8 15 25 40)
wanted=0
for n in "${zip_counts[@]}" "${arc_counts[@]}"; do wanted=$((wanted + n)); done
[ "$total" -ge "$wanted" ] || { echo "only $total files to make the corpus of" >&2; exit 1; }
awk -v step="$((total / wanted))" -v want="$wanted" 'NR % step == 0 && n < want { print; n++ }' \
  all.txt > members.txt

next=1
# Copies the next $1 members into stage/ under DOS names.
stage() {
  rm -rf stage && mkdir stage
  local i path ext
  for ((i = 0; i < $1; i++)); do
    path=$(sed -n "${next}p" members.txt)
    ext=${path##*/}
    ext=${ext##*.}
    case $ext in
      [A-Za-z0-9] | [A-Za-z0-9][A-Za-z0-9] | [A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]) ;;
      *) ext=TXT ;;
    esac
    cp "$path" "stage/$(printf 'F%04d.%s' "$next" "${ext^^}")"
    next=$((next + 1))
  done
}
k=1
for n in "${zip_counts[@]}"; do
  stage "$n"
  (cd stage && zip -q -9 "../corpus/$(printf 'Z%02d.ZIP' "$k")" ./*)
  k=$((k + 1))
done
k=1
for n in "${arc_counts[@]}"; do
  stage "$n"
  (cd stage && arc a "../corpus/$(printf 'A%02d.ARC' "$k")" ./* >/dev/null)
  k=$((k + 1))
done
rm -rf stage
cd corpus

tidy() { rm -rf ./*.LZH PEER; }
ours() { "$zuberix" "*.$1" /K >/dev/null 2>&1; }
# The peer: extract each archive with the public tool, then pack the folder with lharc.
peer() {
  local a
  for a in *."$1"; do
    mkdir PEER
    if [ "$1" = ZIP ]; then
      unzip -qq "$a" -d PEER
    else
      (cd PEER && arc x "../$a" >/dev/null)
    fi
    "$lharc" a "${a%.*}.LZH" 'PEER\*.*' >/dev/null
    rm -rf PEER
  done
}

# One checked run of each before any timing: every archive must convert.
for kind in ZIP ARC; do
  tidy
  "$zuberix" "*.$kind" /K >/dev/null 2>"../$kind.err" ||
    { echo "zuberix '*.$kind' /K failed:" >&2; cat "../$kind.err" >&2; exit 1; }
  have=$(find . -maxdepth 1 -name '*.LZH' | wc -l)
  want=$(find . -maxdepth 1 -name "*.$kind" | wc -l)
  [ "$have" -eq "$want" ] || { echo "zuberix made $have LZH archives of $want" >&2; exit 1; }
  tidy
  peer "$kind"
  have=$(find . -maxdepth 1 -name '*.LZH' | wc -l)
  [ "$have" -eq "$want" ] || { echo "the peer made $have LZH archives of $want" >&2; exit 1; }
done
tidy

# Wall times of the runs of one command, one a line, the LZH archives removed before each.
times() {
  local start end
  for _ in $(seq 1 "$runs"); do
    tidy
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
  done
  tidy
}
# "min median" of the numbers on standard input.
stats() {
  sort -g | awk '{ t[NR] = $1 } END {
    m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.4f %.4f\n", t[1], m }'
}

zip_bytes=$(cat ./*.ZIP | wc -c)
arc_bytes=$(cat ./*.ARC | wc -c)
echo "build: $(realpath "$build")"
member_bytes=$(xargs -d '\n' cat < ../members.txt | wc -c)
echo "corpus: $wanted members ($member_bytes bytes) in ${#zip_counts[@]} ZIP archives" \
     "($zip_bytes bytes) and ${#arc_counts[@]} ARC archives ($arc_bytes bytes); $runs runs each"
printf '%-14s %10s %10s %10s %10s %8s %8s\n' command "ours min" "ours med" "peer min" "peer med" \
  "min x" "med x"
for kind in ZIP ARC; do
  read -r omin omed < <(times ours "$kind" | stats)
  read -r pmin pmed < <(times peer "$kind" | stats)
  awk -v c="'*.$kind' /K" -v a="$omin" -v b="$omed" -v p="$pmin" -v q="$pmed" 'BEGIN {
    printf "%-14s %10.4f %10.4f %10.4f %10.4f %8.2f %8.2f\n", c, a, b, p, q, a / p, b / q }'
done
