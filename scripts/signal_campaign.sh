#!/usr/bin/env bash
# Interrupts conversions of large archives at random moments and checks that
# nothing is lost and nothing is left behind: the old archive whole, no work
# files, no temporary file of LHARC's, no outside program still running, and
# any LZH archive there complete.
#
#   scripts/signal_campaign.sh [BUILD_DIR] [COUNT]     (defaults: build, 40)
#
# BUILD_DIR holds bin/zuberix and libexec/zuberix/. Needs zip, arc and lhasa.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
count=${2:-40}
zuberix="$build/bin/zuberix"
[ -x "$zuberix" ] || { echo "no $zuberix; build first" >&2; exit 2; }
for tool in zip arc lhasa sha256sum; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d /tmp/zuberix-campaign-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/run" "$work/ref" "$work/out"

# Three archives of 20-50 MB: random data (packs poorly, so LHARC works for
# seconds), text (packs well) and a mix.
head -c 20000000 /dev/urandom > "$work/src/RANDOM.BIN"
for i in $(seq 1 12); do cat /usr/share/common-licenses/* ; done | head -c 30000000 > "$work/src/TEXT.TXT"
head -c 15000000 /dev/urandom > "$work/src/MIXED.BIN"
(cd "$work/src" && zip -q -1 ../R.ZIP RANDOM.BIN && zip -q -6 ../T.ZIP TEXT.TXT RANDOM.BIN &&
  zip -q -6 ../M.ZIP MIXED.BIN TEXT.TXT && arc a ../A.ARC MIXED.BIN TEXT.TXT > /dev/null)
archives=(R.ZIP T.ZIP M.ZIP A.ARC)
for a in "${archives[@]}"; do
  mkdir -p "$work/ref/$a"
  case "$a" in
    *.ZIP) unzip -qq "$work/$a" -d "$work/ref/$a" ;;
    *.ARC) (cd "$work/ref/$a" && arc x "$work/$a" > /dev/null) ;;
  esac
done

# The multiset of the files' digests in a folder.
digests() { (cd "$1" && find . -type f -exec sha256sum {} + | cut -d' ' -f1 | sort); }

signals=(INT TERM HUP PIPE)
statuses=([2]=130 [15]=143 [1]=129 [13]=141)
failures=0 converted=0 interrupted=0
for i in $(seq 1 "$count"); do
  a=${archives[RANDOM % ${#archives[@]}]}
  base=${a%.*}
  sig=${signals[RANDOM % ${#signals[@]}]}
  keep=$([ $((RANDOM % 2)) -eq 0 ] && echo /K || true)
  delay=$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", r / 32768 * 6 }')
  rm -rf "$work/run" && mkdir "$work/run" && cp "$work/$a" "$work/run/"
  (cd "$work/run" && exec "$zuberix" "$a" $keep > /dev/null 2> ../err) &
  pid=$!
  sleep "$delay"
  kill -s "$sig" "$pid" 2> /dev/null || true
  status=0
  wait "$pid" || status=$?
  problems=()
  # Nothing left running in the folder, however the run ended.
  sleep 0.2
  if pgrep -f "$build/libexec/zuberix/" > /dev/null; then
    problems+=("an outside program still runs")
    pkill -9 -f "$build/libexec/zuberix/" || true
  fi
  for left in "$work/run/LHARC.#\$%" "$work/run/COMP.VUE" "$work/run"/.*lharc-*; do
    [ -e "$left" ] && problems+=("left $(basename "$left")")
  done
  if [ -f "$work/run/$a" ]; then
    cmp -s "$work/run/$a" "$work/$a" || problems+=("the old archive changed")
  elif [ "$status" -ne 0 ] || [ -n "$keep" ]; then
    problems+=("the old archive is gone")
  fi
  if [ -f "$work/run/$base.LZH" ]; then
    rm -rf "$work/out" && mkdir "$work/out"
    if ! lhasa -xqw="$work/out" "$work/run/$base.LZH" > /dev/null 2>&1 ||
        [ "$(digests "$work/out")" != "$(digests "$work/ref/$a")" ]; then
      problems+=("an incomplete $base.LZH")
    fi
  elif [ "$status" -eq 0 ]; then
    problems+=("success without $base.LZH")
  fi
  case "$status" in
    0) converted=$((converted + 1)) ;;
    "${statuses[$(kill -l "$sig")]}") interrupted=$((interrupted + 1)) ;;
    *) problems+=("exit status $status: $(head -c 300 "$work/err")") ;;
  esac
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'run %2d: %s %s SIG%s after %ss: %s\n' "$i" "$a" "${keep:-}" "$sig" "$delay" \
      "$(IFS=';'; echo "${problems[*]}")"
  fi
done
echo "$count runs: $interrupted interrupted, $converted finished before the signal, $failures with a fault"
[ "$failures" -eq 0 ]
