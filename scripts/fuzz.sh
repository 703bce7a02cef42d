#!/usr/bin/env bash
# Builds the libFuzzer targets of the ZIP, ARC and LZH readers in build-fuzz
# (clang, with AddressSanitizer and UBSan) and runs each for SECONDS seconds
# (600 when not given), all of them or the TARGETs named: zip, arc, lzh
# (whole LZH archives: the header reader, then every member decoded),
# lzh_header (the header reader alone, far more inputs a second, from the LZH
# seeds), lzh_decode (our LZH decoder on members' packed data, against
# liblhasa), lzh_encode (round trips through our encoder, back through our
# decoder and liblhasa; an encode costs milliseconds, so it runs far fewer
# inputs a second than the others), inflate64 (our Deflate64 decoder, also
# against zlib) and methods (bzip2, LZMA, xz, zstd and PPMd, with the libraries'
# own encoders for round trips where there is a library).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Each target starts from a fresh seed corpus in build-fuzz/corpus/<target>/:
# the DOS-era archives in ../shared/fixtures when that folder is there, and
# archives made on the spot with zip, 7zz, arc, Python's zipfile and our own
# LHARC from files of the test-data generator (build-fuzz/src/testing/datagen),
# the same bytes on every machine. Prints one line per target, with its inputs
# a second; what a target finds (crash, leak, sanitizer report, hang, runaway
# memory) stays in build-fuzz/crashes/<target>/ with its log in
# build-fuzz/logs/<target>.log, and makes the exit status 1.
# FUZZ_JOBS (1 when unset) targets run at once, each on one core.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=$top/build-fuzz

seconds=${1:-600}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2; }
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
all_targets=(zip arc lzh lzh_header lzh_decode lzh_encode inflate64 methods)
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  case $t in zip | arc | lzh | lzh_header | lzh_decode | lzh_encode | inflate64 | methods) ;;
    *) echo "fuzz: no target \"$t\" (${all_targets[*]})" >&2; exit 2 ;;
  esac
done
jobs=${FUZZ_JOBS:-1}

for tool in clang++ zip 7zz arc python3; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool not found (scripts/setup.sh installs it)" >&2; exit 2; }
done

echo "fuzz: building build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$out" -DZUBERIX_FUZZ=ON -DZUBERIX_TESTS=OFF >/dev/null
cmake --build "$out" -j2 --target zip_fuzz arc_fuzz lzh_fuzz lzh_header_fuzz lzh_decode_fuzz \
  lzh_encode_fuzz inflate64_fuzz methods_fuzz lharc datagen_program >/dev/null
lharc=$out/libexec/zuberix/lharc
datagen=$out/src/testing/datagen

# --- seed corpora -----------------------------------------------------------

rm -rf "$out/corpus" "$out/seed-work"
mkdir -p "$out/corpus"/{zip,arc,lzh,lzh_decode,lzh_encode,inflate64,methods} "$out/seed-work"
work=$out/seed-work

fixtures=$top/../shared/fixtures
if [ -d "$fixtures" ]; then
  for f in "$fixtures"/*; do
    ext=${f##*.}
    case ${ext^^} in
      ZIP) cp "$f" "$out/corpus/zip/" ;;
      ARC) cp "$f" "$out/corpus/arc/" ;;
      LZH) cp "$f" "$out/corpus/lzh/" ;;
    esac
  done
  # Other archivers' LZH archives and self-extracting programs.
  if [ -d "$fixtures/lzh" ]; then
    for f in "$fixtures"/lzh/*; do [ -f "$f" ] && cp "$f" "$out/corpus/lzh/"; done
  fi
else
  echo "fuzz: ../shared/fixtures absent; seeding from generated archives only"
fi

# Small members keep each run quick: text, something like machine code,
# incompressible bytes, repeats, an empty file, and a folder with files in it.
src=$work/src
mkdir -p "$src/DOCS/OLD"
"$datagen" text 6000 1 >"$src/TEXT.TXT"
"$datagen" code 3000 2 >"$src/PROGRAM.EXE"
"$datagen" noise 1500 3 >"$src/NOISE.BIN"
python3 -c 'import sys; sys.stdout.write("ABCABCABD" * 500)' >"$src/REPEAT.DAT"
: >"$src/EMPTY.TXT"
printf 'one line\r\n' >"$src/ONE.TXT"
"$datagen" text 1500 4 >"$src/DOCS/NOTES"
"$datagen" code 800 5 >"$src/DOCS/OLD/TOOL.COM"
flat=(TEXT.TXT PROGRAM.EXE NOISE.BIN REPEAT.DAT EMPTY.TXT ONE.TXT)

zips=$out/corpus/zip
(
  cd "$src"
  for level in 0 1 9; do zip -q "-$level" "$zips/info_l$level.zip" "${flat[@]}"; done
  zip -q -r -9 "$zips/info_dirs.zip" ONE.TXT DOCS
  zip -q -X -0 "$zips/info_one_stored.zip" ONE.TXT  # no extra fields at all
  for m in Deflate Copy Deflate64 BZip2 LZMA; do
    7zz a -bd -bso0 -tzip "-mm=$m" "$zips/7zz_$m.zip" "${flat[@]}" >/dev/null
  done
  7zz a -bd -bso0 -tzip -mm=LZMA:eos=off "$zips/7zz_LZMA_no_eos.zip" "${flat[@]}" >/dev/null
  # PPMd at its smallest order and memory, which the larger inputs fill, and
  # at a high order.
  7zz a -bd -bso0 -tzip -mm=PPMd "$zips/7zz_PPMd.zip" "${flat[@]}" >/dev/null
  7zz a -bd -bso0 -tzip -mm=PPMd -mo=2 -mmem=1m "$zips/7zz_PPMd_o2.zip" "${flat[@]}" >/dev/null
  7zz a -bd -bso0 -tzip -mm=PPMd -mo=16 -mmem=1m "$zips/7zz_PPMd_o16.zip" "${flat[@]}" >/dev/null
  7zz a -bd -bso0 -tzip -mx=9 "$zips/7zz_dirs.zip" ONE.TXT DOCS >/dev/null
)
python3 - "$src" "$zips" <<'EOF'
import os, sys, zipfile
src, dest = sys.argv[1], sys.argv[2]
files = ["TEXT.TXT", "PROGRAM.EXE", "NOISE.BIN", "REPEAT.DAT", "EMPTY.TXT"]
for name, method in (("stored", zipfile.ZIP_STORED), ("deflated", zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(os.path.join(dest, f"python_{name}.zip"), "w", method) as z:
        z.writestr(zipfile.ZipInfo("DOCS/"), b"")
        for f in files:
            z.write(os.path.join(src, f), f)
        z.write(os.path.join(src, "DOCS", "NOTES"), "DOCS/NOTES")
# A member whose sizes come after its data, as streaming writers leave them.
with open(os.path.join(dest, "python_streamed.zip"), "wb") as out:
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("STREAM.TXT", "w") as member:
            member.write(open(os.path.join(src, "TEXT.TXT"), "rb").read())
EOF
# Valid oddities other readers take, and names as Unix tools write them:
# unflagged UTF-8, and a Unicode Path field over a code page name.
python3 "$top/src/formats/zip/peer_archives.py" "$src/TEXT.TXT" "$zips"
(
  cd "$src"
  utf8_name=$(printf 'r\303\251sum\303\251.txt')
  cp ONE.TXT "$utf8_name"
  LC_ALL=C.UTF-8 zip -q "$zips/info_utf8_name.zip" "$utf8_name" ONE.TXT
)

# The decoders' own targets take a member's bytes behind a mode byte and the
# size it claims (3 bytes): taken from the ZIP seeds, plus xz and zstd streams
# and plain deflate streams (which the Deflate64 target compares with zlib).
python3 - "$src" "$zips" "$out/corpus" <<'EOF'
import lzma, os, shutil, struct, subprocess, sys, zlib
src, zips, corpus = sys.argv[1:]
def seed(target, name, mode, size, data):
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(bytes([mode]) + min(size, (1 << 20) - 1).to_bytes(3, "little") + data)
modes = {12: 0, 14: 1, 95: 3, 93: 4, 98: 9}  # 14 without an end marker: 2
for archive in sorted(os.listdir(zips)):
    data = open(os.path.join(zips, archive), "rb").read()
    at = 0
    while (at := data.find(b"PK\x03\x04", at)) >= 0:
        flags, method = struct.unpack_from("<HH", data, at + 6)
        packed, size, name_size, extra_size = struct.unpack_from("<IIHH", data, at + 18)
        body = data[at + 30 + name_size + extra_size:][:packed]
        if method == 9:
            seed("inflate64", f"{archive}_{at}", 0, size, body)
        elif method in modes:
            mode = 2 if method == 14 and not flags & 2 else modes[method]
            seed("methods", f"{archive}_{at}", mode, size, body)
        at += 4
for n in ["TEXT.TXT", "PROGRAM.EXE", "REPEAT.DAT", "ONE.TXT"]:
    raw = open(os.path.join(src, n), "rb").read()
    seed("methods", f"xz_{n}", 3, len(raw), lzma.compress(raw, format=lzma.FORMAT_XZ))
    if shutil.which("zstd"):
        packed = subprocess.run(["zstd", "-q", "-c", "-"], input=raw, stdout=subprocess.PIPE).stdout
        seed("methods", f"zstd_{n}", 4, len(raw), packed)
    for mode in (5, 6, 7, 8, 10):  # the round trips take the bytes themselves
        open(os.path.join(corpus, "methods", f"round{mode}_{n}"), "wb").write(bytes([mode]) + raw)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    seed("inflate64", f"deflate_{n}", 1, len(raw), deflate.compress(raw) + deflate.flush())
EOF

arcs=$out/corpus/arc
(
  cd "$src"
  arc a "$arcs/arc_all.arc" "${flat[@]}" >/dev/null
  for f in "${flat[@]}"; do arc a "$arcs/arc_${f%.*}.arc" "$f" >/dev/null; done
)

lzhs=$out/corpus/lzh
for method in lh5 lh6 lh7; do
  (cd "$src" && ZUBERIX_LZH_METHOD=$method "$lharc" a "$lzhs/lharc_$method.lzh" >/dev/null)
  (cd "$src" && ZUBERIX_LZH_METHOD=$method "$lharc" a "$lzhs/lharc_${method}_dir.lzh" 'DOCS\*.*' >/dev/null)
done
for level in 0 2; do  # the header levels beside the default 1
  (cd "$src" && "$lharc" a -h$level "$lzhs/lharc_h$level.lzh" >/dev/null)
done
for level in 0 1 2; do  # a tree with its folders: paths, -lhd- entries, 02h headers
  (cd "$src" && "$lharc" a -r -h$level "$lzhs/lharc_tree_h$level.lzh" DOCS >/dev/null)
done

# Other archivers' habits, written byte by byte: the archive inside a
# self-extracting program, a comment after a NUL in a name, a folder as an
# -lh0- member, paths before the names, a padded level-2 header with its CRC,
# a symbolic link's Unix mode.
python3 - "$src" "$lzhs" <<'EOF'
import os, struct, sys
src, lzhs = sys.argv[1:]
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = crc >> 1 ^ 0xA001 if crc & 1 else crc >> 1
    return crc
def level1(name, data, os_id=b"M"):
    body = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), 0x60005821, 0x20, 1, len(name)) + name
    body += struct.pack("<H", crc16(data)) + os_id + b"\0\0"
    return bytes([len(body), sum(body) & 0xFF]) + body + data
def level2(exts, data, pad=0):
    exts = [b"\0\0\0"] + exts
    chain = b"".join(e + struct.pack("<H", len(exts[i + 1]) + 2 if i + 1 < len(exts) else 0)
                     for i, e in enumerate(exts))
    h = bytearray(struct.pack("<H", 26 + len(chain) + pad) + b"-lh0-" +
                  struct.pack("<IIIBBHBH", len(data), len(data), 0x5F000000, 0x20, 2, crc16(data), ord("U"),
                              len(exts[0]) + 2) + chain + bytes(pad))
    h[27:29] = struct.pack("<H", crc16(h))
    return bytes(h) + data
text = open(os.path.join(src, "TEXT.TXT"), "rb").read()[:3000]
program = b"MZ" + open(os.path.join(src, "PROGRAM.EXE"), "rb").read()[:6000]
seeds = {
    "sfx_mz.lzh": program + open(os.path.join(lzhs, "lharc_lh5.lzh"), "rb").read(),
    "amiga_comment.lzh": level1(b"READ.ME\0a file comment", text, b"A") + b"\0",
    "folder_lh0.lzh": level1(b"TOOLS\\", b"", b"A") + level1(b"TOOLS\\READ.ME", text, b"A") + b"\0",
    "paths.lzh": level1(b"\\DIR\\A.TXT", text) + level1(b"..\\..\\B.TXT", text[:100]) + b"\0",
    "level2_padded.lzh": level2([b"\x01A.TXT"], text, 7) + b"\0",
    "level2_link.lzh": level2([b"\x01LINK", b"\x50" + struct.pack("<H", 0o120777)], b"target") + b"\0",
}
for name, data in seeds.items():
    with open(os.path.join(lzhs, name), "wb") as f:
        f.write(data)
EOF

# The LZH decoder's target takes a member's packed data behind a mode byte
# (the method's place in the target's list) and the size it claims (3 bytes):
# the members of the LZH seeds and LArc streams written here.
python3 - "$src" "$lzhs" "$out/corpus/lzh_decode" <<'EOF'
import os, struct, sys
src, lzhs, corpus = sys.argv[1:]
methods = [b"-lh0-", b"-lh1-", b"-lh4-", b"-lh5-", b"-lh6-", b"-lh7-",
           b"-lzs-", b"-lz5-", b"-lz4-", b"-pm0-", b"-lhd-", b"-lh2-"]
def seed(name, method, size, packed):
    if method in methods and size < 1 << 20:
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(bytes([methods.index(method)]) + size.to_bytes(3, "little") + packed)
def members(data):  # (method, original size, packed data) of levels 0-3
    at = 0
    while at + 28 <= len(data) and data[at] != 0:
        method, (packed, size), level = data[at + 2:at + 7], struct.unpack_from("<II", data, at + 7), data[at + 20]
        if level in (0, 1):
            start = at + 2 + data[at]
            ext = struct.unpack_from("<H", data, start - 2)[0] if level == 1 else 0
            while ext:  # level 1 counts the extended headers in the packed size
                start, packed = start + ext, packed - ext
                ext = struct.unpack_from("<H", data, start - 2)[0]
        elif level == 2:
            start = at + struct.unpack_from("<H", data, at)[0]
        elif level == 3:
            start = at + struct.unpack_from("<I", data, at + 24)[0]
        else:
            return
        yield method, size, data[start:start + packed]
        at = start + packed
for archive in sorted(os.listdir(lzhs)):
    try:
        for k, (method, size, packed) in enumerate(members(open(os.path.join(lzhs, archive), "rb").read())):
            seed(f"{archive}_{k}", method, size, packed)
    except (struct.error, IndexError):
        pass
text = open(os.path.join(src, "TEXT.TXT"), "rb").read()[:2000]
# -lz5-: a flag byte before each eight items (1 for a literal, least
# significant bit first), then a copy of 18 bytes from 100 back, by its place
# in the 4 KiB ring that starts at 4078.
lz5 = bytearray()
for i in range(0, len(text), 8):
    lz5 += bytes([(1 << len(text[i:i + 8])) - 1]) + text[i:i + 8]
place = (4078 + len(text) - 100) % 4096
seed("larc_lz5", b"-lz5-", len(text) + 18, bytes(lz5) + bytes([0, place & 0xFF, (place >> 4 & 0xF0) | 15]))
# A first copy from the ring's last places, zeros before LArc writes them.
# (flags 0xFE: the copy, then seven literals; 0x01: one more literal).
seed("larc_lz5_ring_end", b"-lz5-", 18 + 8, bytes([0xFE, 0xF0, 0xFF]) + text[:7] + bytes([1]) + text[7:8])
# -lzs-: bits; 1 and 8 for a literal, 0, an 11-bit place in the 2 KiB ring
# (from 2031) and 4 bits of length - 2 for a copy.
bits = "".join("1" + format(c, "08b") for c in text)
bits += "0" + format((2031 + len(text) - 100) % 2048, "011b") + format(15, "04b")
bits += "0" * (-len(bits) % 8)
seed("larc_lzs", b"-lzs-", len(text) + 17, int(bits, 2).to_bytes(len(bits) // 8, "big"))
EOF

# The encoder's target takes a mode byte (the method, 0 to 2; bit 7: the
# bytes twice over; bit 6: stopped once no smaller) and the bytes to encode.
for m in 0 1 2; do
  for flags in 0 128 64; do
    mode=$(printf '\\%03o' $((m | flags)))
    for f in TEXT.TXT PROGRAM.EXE NOISE.BIN REPEAT.DAT; do
      { printf "$mode"; cat "$src/$f"; } >"$out/corpus/lzh_encode/${f}_$((m | flags))"
    done
    { printf "$mode"; "$datagen" noise 3000 6 32; } >"$out/corpus/lzh_encode/NOISE32.BIN_$((m | flags))"
  done
done
rm -rf "$work"

# --- fuzzing ----------------------------------------------------------------

# Runs one target; leaves its one-line result in logs/<target>.result and
# returns non-zero when the run found something.
fuzz_one() {
  local t=$1 format
  case $t in
    zip | inflate64 | methods) format=zip ;;
    arc) format=arc ;;
    *) format=lzh ;;
  esac
  local corpus=$out/corpus/$t crashes=$out/crashes/$t log=$out/logs/$t.log
  # lzh_header reads the LZH seeds with the header reader alone.
  [ -d "$corpus" ] || cp -r "$out/corpus/$format" "$corpus"
  local seeds rc=0
  rm -rf "$crashes" && mkdir -p "$crashes" "$out/logs"
  seeds=$(find "$corpus" -type f | wc -l)
  # -timeout: far above the slowest honest input; -rss_limit_mb also limits
  # single allocations, so a size taken on trust from the input shows up.
  "$out/src/formats/$format/${t}_fuzz" "$corpus" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" -print_final_stats=1 >"$log" 2>&1 || rc=$?
  local runs edges cov ft corp
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  edges=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -1)
  read -r cov ft corp < <(grep -E '^#[0-9]+' "$log" | tail -1 |
    sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([^ ]+).*/\1 \2 \3/') || true
  if [ $rc -eq 0 ] && [ -z "$(ls -A "$crashes")" ]; then
    local rate=?
    [ -n "$runs" ] && [ "$seconds" -gt 0 ] && rate=$((runs / seconds))
    printf '%-4s clean: %s runs in %s s (%s a second), corpus %s (from %s seeds), cov %s of %s edges, ft %s\n' \
      "$t" "${runs:-?}" "$seconds" "$rate" "${corp:-?}" "$seeds" "${cov:-?}" "${edges:-?}" "${ft:-?}" \
      >"$out/logs/$t.result"
    return 0
  fi
  local found
  found=$(grep -m1 -E 'runtime error|ERROR:' "$log" || echo "exit status $rc")
  printf '%-4s FOUND after %s runs: %s; kept %s; log %s\n' "$t" "${runs:-?}" "$found" \
    "$(cd "$crashes" && echo *)" "$log" >"$out/logs/$t.result"
  return 1
}

echo "fuzz: ${targets[*]} for $seconds s each, $jobs at once"
status=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for t in "${targets[@]}"; do cat "$out/logs/$t.result"; done
exit $status
