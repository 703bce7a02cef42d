# Shared by the whole-run benchmarks; sourced, from the project's top folder.

# Ends the script when one of the named programs is not installed.
need_programs() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool: not installed" >&2; exit 1; }
  done
}

# Sets zuberix and lharc to the programs of the tree $1, building the tree
# first when it has no zuberix; the run then sees neither ZUBERIX_TOOLS nor
# ZUBERIX_LZH_METHOD, and draws no colour.
use_tree() {
  if [ ! -x "$1/bin/zuberix" ]; then
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$1" -j 2 >/dev/null
  fi
  zuberix=$(realpath "$1/bin/zuberix")
  lharc=$(realpath "$1/libexec/zuberix/lharc")
  [ -x "$lharc" ] || { echo "$1: no libexec/zuberix/lharc" >&2; exit 1; }
  unset ZUBERIX_TOOLS ZUBERIX_LZH_METHOD
  export NO_COLOR=1
}

# Sets pkunzip to the PKUNZIP of the tree $1, building just that program when
# the tree has none.
use_pkunzip() {
  if [ ! -x "$1/libexec/zuberix/pkunzip" ]; then
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$1" -j 2 --target pkunzip >/dev/null
  fi
  pkunzip=$(realpath "$1/libexec/zuberix/pkunzip")
}

# Writes to $1 the text every Debian machine has, in sorted order so that every
# run measures the same bytes, stopped at 12 MB.
text_corpus() {
  find /usr/include /usr/share/common-licenses /usr/share/doc -type f \
    \( -name '*.h' -o -name '*.txt' -o -name 'copyright' -o -path '*common-licenses*' \) -print0 2>/dev/null |
    LC_ALL=C sort -z | xargs -0 cat 2>/dev/null | head -c 12000000 >"$1" || true
}
