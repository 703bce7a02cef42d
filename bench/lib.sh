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
