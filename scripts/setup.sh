#!/usr/bin/env bash
# Installs what building and testing ZUBERIX needs from Debian's packages.
# Safe to run again: it installs only what is missing. Uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config        # the build
  zlib1g-dev liblhasa-dev                 # deflate and CRC-32; LHARC's check of its own output
  libbz2-dev liblzma-dev libzstd-dev      # the ZIP methods bzip2, LZMA and xz, zstd
  libgtest-dev libgmock-dev               # the tests
  zip unzip arc nomarch lhasa 7zip libarchive-tools tmux   # independent peers, a real terminal
  zstd xz-utils                           # the zstd and xz tools (zstd writes test and bench members)
  dosbox                                  # LHA's own DOS decoder runs on LHARC's archives
  jlha-utils                              # a second LZH archiver (Java) for LHARC's commands and decoder
  clang libclang-rt-14-dev                # libFuzzer targets
  groff-base man-db                       # the manual pages' check, man
  dpkg-dev file                           # the Debian package (cpack's dependency list)
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
