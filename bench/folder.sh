#!/usr/bin/env bash
# The cost of one archive as the folder grows: "zuberix '*.ZIP'" over folders of N tiny ZIP
# archives (one 40-byte member each), N = 500 and 4000 by default, in line mode. A conversion
# should cost the same whatever else the folder holds, so the figure to watch is the cost of
# one archive in the large folder over its cost in the small one (1.00 is no growth). The peer,
# timed over the same folders: the outside programs' work done by hand, per archive "unzip -qq"
# into a folder and the same build's "lharc a NEW.LZH 'DIR\*.*'" (both look names up in the
# folder too, so their cost may grow a little as well).
#
#   bench/folder.sh [BUILD_DIR]    a tree with bin/zuberix and libexec/zuberix/ (default build)
#   SIZES="500 4000"               the folder sizes, smallest first
set -euo pipefail
build=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
build=${build:-build}
sizes=(${SIZES:-500 4000})
. bench/lib.sh
need_programs zip unzip
use_tree "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'a tiny member, forty bytes long, or so.\n' > T.TXT
zip -q -9 T.ZIP T.TXT

# Makes folder $1 holding $2 archives A00001.ZIP ...
fill() {
  rm -rf "$1" && mkdir "$1"
  local i
  for ((i = 1; i <= $2; i++)); do cp T.ZIP "$1/$(printf 'A%05d.ZIP' "$i")"; done
}
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
ours() { (cd "$1" && "$zuberix" '*.ZIP' >/dev/null 2>&1); }
peer() {
  (cd "$1" && for a in *.ZIP; do
    mkdir PEER && unzip -qq "$a" -d PEER && "$lharc" a "${a%.*}.LZH" 'PEER\*.*' >/dev/null
    rm -rf PEER "$a"
  done)
}
# Every archive converted, and none left over.
check() {
  local have
  have=$(find "$1" -maxdepth 1 -name '*.LZH' | wc -l)
  [ "$have" -eq "$2" ] && [ -z "$(find "$1" -maxdepth 1 -name '*.ZIP')" ] ||
    { echo "$3 made $have LZH archives of $2 in $1" >&2; exit 1; }
}

echo "build: $(realpath "$build")"
printf '%-9s %12s %12s %14s %14s\n' archives "ours s" "ours ms/arc" "peer s" "peer ms/arc"
first_ours="" first_peer=""
for n in "${sizes[@]}"; do
  fill F "$n"
  t_ours=$(seconds ours F)
  check F "$n" zuberix
  fill F "$n"
  t_peer=$(seconds peer F)
  check F "$n" "the peer"
  per_ours=$(awk -v t="$t_ours" -v n="$n" 'BEGIN { printf "%.2f", t * 1000 / n }')
  per_peer=$(awk -v t="$t_peer" -v n="$n" 'BEGIN { printf "%.2f", t * 1000 / n }')
  printf '%-9s %12s %12s %14s %14s\n' "$n" "$t_ours" "$per_ours" "$t_peer" "$per_peer"
  first_ours=${first_ours:-$per_ours}
  first_peer=${first_peer:-$per_peer}
  last_ours=$per_ours last_peer=$per_peer
done
rm -rf F
awk -v a="$first_ours" -v b="$last_ours" -v c="$first_peer" -v d="$last_peer" \
  -v small="${sizes[0]}" -v large="${sizes[${#sizes[@]}-1]}" 'BEGIN {
  printf "one archive at %s over one at %s: ours %.2fx, peer %.2fx\n", large, small, b / a, d / c }'
