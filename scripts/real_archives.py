#!/usr/bin/env python3
"""Try zuberix on real ZIP and ARC archives made elsewhere, the way a new user would.

  scripts/real_archives.py --gather DIR
      Copy the ZIP and ARC archives found on this machine into DIR (one copy of each
      content) and write DIR/manifest.tsv: stored file, origin, sha256, kind, size, source.

  scripts/real_archives.py --check DIR --zuberix BUILD/bin/zuberix [--jobs 2] [--fail-on-wrong]
      Convert each archive of DIR on its own, in a fresh folder under a DOS name
      (A0001.ZIP, A0001.ARC), without /K, and judge the outcome against what other
      readers extract from the same archive. Writes DIR/results.tsv and DIR/report.txt
      and prints the report.

Verdicts:
  excluded       no other reader (7zz, unzip, nomarch, arc) extracts the archive whole;
                 zuberix still runs on it and its outcome is recorded
  converted      exit 0; the old archive is gone, A0001.LZH is there and holds exactly the
                 files the other reader extracted (same sizes and SHA-256), under DOS names,
                 and no work file is left
  wrong-success  exit 0 but anything above does not hold: the worst outcome
  clean-failure  exit 1, the old archive is kept byte for byte, no A0001.LZH, and standard
                 error names the cause ("zuberix: ...")
  dirty-failure  any other failure (archive changed or gone, a partial LZH left, no cause
                 line, a crash or a timeout)

Only the standard library; 7zz, unzip, lhasa, nomarch and arc run as outside programs.
The exit status is 0 unless the checker itself breaks; with --fail-on-wrong it is 1 when
there is a wrong success or a dirty failure.
"""

import argparse
import collections
import concurrent.futures
import glob
import hashlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

FIXTURES = "/work/shared/fixtures"
PYTHON_ROOTS = ["/root/.pyenv"] + sorted(glob.glob("/usr/lib/python3*"))
GENERAL_ROOTS = ["/usr", "/opt", "/root", "/var/cache"]
SKIPPED = ["/proc", "/sys", "/work/main"]
ZIP_EXTENSIONS = {".jar", ".whl", ".egg", ".zip", ".apk", ".docx", ".xlsx", ".odt", ".epub",
                  ".war", ".ear", ".aar", ".xpi", ".nupkg", ".ods", ".odp", ".pptx", ".sym"}
MIN_SIZE, MAX_SIZE = 1024, 30 << 20
PYTHON_MIN_SIZE = 22  # an empty ZIP is its end record alone
DEFAULT_CAP = 60
TIMEOUT = int(os.environ.get("REAL_ARCHIVES_TIMEOUT", "300"))
WORK_FILES = ("LHARC.#$%", "COMP.VUE")
MANIFEST_COLUMNS = ["stored", "origin", "sha256", "kind", "size", "source"]
RESULT_COLUMNS = ["id", "stored", "kind", "size", "verdict", "reference", "members",
                  "exit", "seconds", "cause_group", "cause", "said", "details", "source", "origin"]


# ---------------------------------------------------------------------------- helpers

def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def head(path, n):
    try:
        with open(path, "rb") as f:
            return f.read(n)
    except OSError:
        return b""


def kind_of(path):
    """'ZIP' or 'ARC' by the first bytes, None for anything else."""
    h = head(path, 4)
    if h[:4] in (b"PK\x03\x04", b"PK\x05\x06"):
        return "ZIP"
    if len(h) >= 2 and h[0] == 0x1A and (0 <= h[1] <= 11 or 20 <= h[1] <= 31):
        return "ARC"
    return None


def tsv_field(value):
    return re.sub(r"[\t\r\n]", " ", str(value))


def read_tsv(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[1:] if line]


def write_tsv(path, columns, rows):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\t".join(columns) + "\n")
        for row in rows:
            f.write("\t".join(tsv_field(row.get(c, "")) for c in columns) + "\n")


def run(argv, cwd, timeout=TIMEOUT, env=None):
    """Runs argv in its own process group with /dev/null as input; returns
    (status, stdout, stderr, seconds), status None after a timeout (the group is killed)."""
    start = time.monotonic()
    try:
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
    except OSError as e:
        return 127, b"", str(e).encode(), 0.0
    try:
        out, err = proc.communicate(timeout=timeout)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, err = proc.communicate()
        status = None
    return status, out, err, time.monotonic() - start


def regular_files(root):
    """{relative path: (size, sha256)} of the regular files below root (no links)."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            if stat.S_ISREG(st.st_mode):
                found[os.path.relpath(path, root)] = (st.st_size, sha256_file(path))
    return found


def text(data):
    return data.decode("utf-8", errors="replace")


# ---------------------------------------------------------------------------- gathering

def python_group(dirpath):
    group = re.sub(r"/versions/[^/]+/", "/versions/*/", dirpath)
    return re.sub(r"python\d\.\d+", "python3.*", group)


def walk_files(root, skipped):
    for dirpath, dirnames, filenames in os.walk(root):
        if any(dirpath == s or dirpath.startswith(s + "/") for s in skipped):
            dirnames[:] = []
            continue
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISREG(st.st_mode):
                yield path, st.st_size


def candidates(notes, gather_dir):
    """(origin, kind, source group), fixtures first."""
    skipped = SKIPPED + [os.path.realpath(gather_dir)]
    if os.path.isdir(FIXTURES):
        for path, size in walk_files(FIXTURES, skipped):
            ext = os.path.splitext(path)[1].upper()
            if ext in (".ZIP", ".ARC") and kind_of(path):
                yield path, kind_of(path), "fixtures"
    else:
        notes.append(f"{FIXTURES} is absent: no DOS-era fixtures")
    for root in PYTHON_ROOTS:
        for path, size in walk_files(root, skipped):
            if PYTHON_MIN_SIZE <= size <= MAX_SIZE and kind_of(path) == "ZIP":
                yield path, "ZIP", python_group(os.path.dirname(path))
    for root in GENERAL_ROOTS:
        for path, size in walk_files(root, skipped + PYTHON_ROOTS):
            ext = os.path.splitext(path)[1].lower()
            if ext == ".arc":
                if kind_of(path) == "ARC":
                    yield path, "ARC", "arc files"
                else:
                    notes.append(f"{path}: named .arc but no ARC archive, skipped")
            elif ext in ZIP_EXTENSIONS and MIN_SIZE <= size <= MAX_SIZE:
                if kind_of(path) == "ZIP":
                    yield path, "ZIP", os.path.dirname(path)


def spread(items, cap):
    """At most cap items, evenly spaced over the sizes so small and large both stay."""
    if len(items) <= cap:
        return items
    items = sorted(items, key=lambda item: item["size"])
    step = len(items) / cap
    return [items[int(i * step)] for i in range(cap)]


def stored_name(number, origin):
    base = re.sub(r"[^A-Za-z0-9._-]", "_", os.path.basename(origin))[-60:]
    return f"{number:04d}-{base}"


def gather(gather_dir, cap):
    os.makedirs(gather_dir, exist_ok=True)
    manifest = os.path.join(gather_dir, "manifest.tsv")
    if os.path.exists(manifest):  # a new gathering replaces the old one
        for row in read_tsv(manifest):
            try:
                os.unlink(os.path.join(gather_dir, row["stored"]))
            except OSError:
                pass
        for name in ("manifest.tsv", "results.tsv", "report.txt"):
            try:
                os.unlink(os.path.join(gather_dir, name))
            except OSError:
                pass
    notes, seen, groups = [], {}, collections.OrderedDict()
    for origin, kind, group in candidates(notes, gather_dir):
        try:
            digest = sha256_file(origin)
        except OSError as e:
            notes.append(f"{origin}: {e}")
            continue
        if digest in seen:
            continue
        seen[digest] = origin
        groups.setdefault(group, []).append(
            {"origin": origin, "sha256": digest, "kind": kind, "size": os.path.getsize(origin),
             "source": group})
    chosen = []
    for group, items in groups.items():
        # ARC archives are rare here and DOS-era fixtures are the point: keep them all.
        keep = items if group in ("fixtures", "arc files") else spread(items, cap)
        if len(keep) < len(items):
            notes.append(f"{group}: {len(items)} archives, kept {len(keep)}")
        chosen.extend(sorted(keep, key=lambda item: item["origin"]))
    for number, item in enumerate(chosen, 1):
        item["stored"] = stored_name(number, item["origin"])
        shutil.copyfile(item["origin"], os.path.join(gather_dir, item["stored"]))
    write_tsv(manifest, MANIFEST_COLUMNS, chosen)
    for note in notes:
        print("note:", note)
    by_kind = collections.Counter(item["kind"] for item in chosen)
    by_group = collections.Counter(item["source"] for item in chosen)
    print(f"gathered {len(chosen)} archives ({by_kind['ZIP']} ZIP, {by_kind['ARC']} ARC) "
          f"from {len(by_group)} sources into {gather_dir}")
    for group, n in by_group.most_common():
        print(f"  {n:4d}  {group}")


# ---------------------------------------------------------------------------- the LZH archive


def extended_names(data, at, name, folder):
    """Walks the chain of LZH extended headers whose first size stands at `at`;
    returns the name and folder they give (or the ones passed in)."""
    next_size = int.from_bytes(data[at:at + 2], "little")
    at += 2
    while next_size:
        ext = data[at:at + next_size]
        if len(ext) < 3:
            raise ValueError(f"extended header at {at} runs past the end")
        if ext[0] == 0x01:
            name = ext[1:-2]
        elif ext[0] == 0x02:
            folder = ext[1:-2]
        at += next_size
        next_size = int.from_bytes(ext[-2:], "little")
    return name, folder

def lzh_members(data):
    """Member names of an LZH archive (levels 0, 1, 2), the folder part joined with '\\'.
    Raises ValueError on a header that does not parse."""
    names, pos = [], 0
    while pos < len(data) and data[pos] != 0:
        if pos + 22 > len(data):
            raise ValueError(f"header at {pos} runs past the end")
        level = data[pos + 20]
        packed = int.from_bytes(data[pos + 7:pos + 11], "little")
        if level in (0, 1):
            size = data[pos]
            n = data[pos + 21]
            name = data[pos + 22:pos + 22 + n]
            folder = b""
            if level == 1:
                name, folder = extended_names(data, pos + 2 + size - 2, name, folder)
            pos = pos + 2 + size + packed  # at level 1 packed counts the extended headers
        elif level == 2:
            size = int.from_bytes(data[pos:pos + 2], "little")
            name, folder = extended_names(data, pos + 24, b"", b"")
            pos = pos + size + packed
        else:
            raise ValueError(f"header level {level} at {pos}")
        if folder:
            name = folder.replace(b"\xff", b"\\") + name
        names.append(name)
    return names


DOS_CHARS = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~") | set(range(0x80, 0x100))


def is_dos_name(name):
    """1-8 characters, optionally a dot and 1-3 more, as a DOS directory holds them."""
    base, dot, ext = name.partition(b".")
    if not 1 <= len(base) <= 8 or (dot and not 1 <= len(ext) <= 3):
        return False
    return all(c in DOS_CHARS for c in base + ext)


# ---------------------------------------------------------------------------- checking

def reference(kind, archive, work):
    """Extracts archive with another reader: (tool, {path: (size, sha)}) or
    (None, reason) when none extracts it whole."""
    tries = [("7zz", ["7zz", "x", "-y", "-aou", "-pzuberix-check", "-bd", "-o{out}", archive])]
    if kind == "ZIP":
        tries.append(("unzip", ["unzip", "-qq", "-o", "-P", "zuberix-check", archive,
                                "-d", "{out}"]))
    else:
        tries += [("nomarch", ["nomarch", archive]), ("arc", ["arc", "x", archive])]
    reasons = []
    for number, (tool, argv) in enumerate(tries):
        if not shutil.which(argv[0]):
            reasons.append(f"{tool} not installed")
            continue
        out = os.path.join(work, f"ref{number}-{tool}")
        os.mkdir(out)
        argv = [a.replace("{out}", out) for a in argv]
        status, stdout, stderr, _ = run(argv, cwd=out)
        said = text(stdout + stderr)
        if status == 0:
            return tool, regular_files(out)
        if re.search(r"[Ww]rong password|encrypted|incorrect password", said):
            reasons.append(f"{tool}: encrypted")
        else:
            reasons.append(f"{tool}: exit {status if status is not None else 'timeout'}")
        shutil.rmtree(out, ignore_errors=True)
    return None, "; ".join(reasons)


def find_ci(folder, name):
    """The entries of folder named name without regard to case."""
    return [e for e in os.listdir(folder) if e.upper() == name.upper()]


def describe(files, keys, limit=3):
    by_key = collections.defaultdict(list)
    for path, key in files.items():
        by_key[key].append(path)
    shown = [f"{by_key[k][0] if by_key[k] else '?'} ({k[0]} bytes)" for k in list(keys)[:limit]]
    return ", ".join(shown) + (" ..." if len(keys) > limit else "")


def judge_success(run_dir, lzh_dir, stored_name_, ref_files):
    """The faults of a conversion that exited 0, [] when it is right."""
    faults = []
    if find_ci(run_dir, stored_name_):
        faults.append("the old archive is still there")
    for work_file in WORK_FILES:
        if find_ci(run_dir, work_file):
            faults.append(f"{work_file} left behind")
    lzh = find_ci(run_dir, os.path.splitext(stored_name_)[0] + ".LZH")
    others = [e for e in os.listdir(run_dir)
              if e not in lzh and e.upper() != stored_name_.upper()
              and e.upper() not in WORK_FILES]
    if others:
        faults.append("stray files left: " + ", ".join(sorted(others)[:5]))
    if not lzh:
        faults.append("no LZH archive made")
        return faults
    lzh_path = os.path.join(run_dir, lzh[0])
    with open(lzh_path, "rb") as f:
        data = f.read()
    try:
        names = lzh_members(data)
        bad = [n for n in names if not is_dos_name(n)]
        if bad:
            faults.append(f"{len(bad)} member names are not DOS names: " +
                          ", ".join(repr(n.decode('latin-1')) for n in bad[:3]))
        if len(set(names)) != len(names):
            faults.append("two members of one name")
    except ValueError as e:
        faults.append(f"LZH headers do not parse: {e}")
    status, out, err, _ = run(["lhasa", "t", lzh_path], cwd=run_dir)
    if status != 0:
        faults.append(f"lhasa t fails (exit {status}): " + text(err).strip()[:200])
    os.mkdir(lzh_dir)
    status, out, err, _ = run(["lhasa", f"-xw={lzh_dir}", lzh_path], cwd=run_dir)
    if status != 0:
        faults.append(f"lhasa x fails (exit {status}): " + text(err).strip()[:200])
    if ref_files is None:
        return faults
    got = regular_files(lzh_dir)
    want_set = collections.Counter(ref_files.values())
    got_set = collections.Counter(got.values())
    if want_set != got_set:
        missing = want_set - got_set
        extra = got_set - want_set
        detail = (f"contents differ: the reference has {sum(want_set.values())} files, "
                  f"the LZH {sum(got_set.values())}")
        if missing:
            detail += f"; missing {sum(missing.values())}: " + describe(ref_files, missing)
        if extra:
            detail += f"; unexpected {sum(extra.values())}: " + describe(got, extra)
        faults.append(detail)
    return faults


def zuberix_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZUBERIX_")}
    env["NO_COLOR"] = "1"
    env.pop("COLUMNS", None)
    return env


def check_one(entry, number, gather_dir, zuberix, scratch, keep):
    kind = entry["kind"]
    original = os.path.join(gather_dir, entry["stored"])
    dos_name = f"A{number:04d}.{kind}"
    work = tempfile.mkdtemp(prefix=f"A{number:04d}-", dir=scratch)
    result = {"id": f"A{number:04d}", "stored": entry["stored"], "kind": kind,
              "size": os.path.getsize(original), "origin": entry.get("origin", ""),
              "source": entry.get("source", "")}
    try:
        tool, ref = reference(kind, original, work)
        ref_files = ref if tool else None
        result["reference"] = tool or "none"
        result["members"] = len(ref_files) if ref_files is not None else ""
        run_dir = os.path.join(work, "run")
        os.mkdir(run_dir)
        target = os.path.join(run_dir, dos_name)
        shutil.copyfile(original, target)
        original_sha = entry.get("sha256") or sha256_file(original)
        status, out, err, seconds = run([zuberix, dos_name], cwd=run_dir, env=zuberix_env())
        result["exit"] = "timeout" if status is None else status
        result["seconds"] = f"{seconds:.2f}"
        err_text = text(err)
        cause_lines = [l for l in err_text.splitlines() if l.startswith("zuberix: ")]
        result["cause"] = cause_lines[-1] if cause_lines else ""
        said = [l.strip() for l in err_text.splitlines()
                if l.strip() and not l.startswith("zuberix: ")]
        if status == 0:
            faults = judge_success(run_dir, os.path.join(work, "lzh"), dos_name, ref_files)
            verdict = "wrong-success" if faults else "converted"
        else:
            faults = []
            if status is None:
                faults.append(f"timed out after {TIMEOUT} s")
            elif status < 0:
                faults.append(f"killed by signal {-status}")
            elif status != 1:
                faults.append(f"exit status {status}, not 1")
            if not os.path.exists(target):
                faults.append("the old archive is gone")
            elif sha256_file(target) != original_sha:
                faults.append("the old archive was changed")
            lzh = find_ci(run_dir, f"A{number:04d}.LZH")
            if lzh:
                faults.append(f"a partial {lzh[0]} is left "
                              f"({os.path.getsize(os.path.join(run_dir, lzh[0]))} bytes)")
            if not cause_lines:
                faults.append("no cause line on standard error")
            verdict = "dirty-failure" if faults else "clean-failure"
            if "An ERROR has occurred" not in text(out):  # worth knowing, not a fault
                faults.append("note: no error message on standard output")
        result["said"] = " | ".join(said[:3])[:400]
        if ref_files is None:
            result["outcome"] = verdict
            faults.insert(0, f"zuberix: {verdict}; reference: {ref}")
            verdict = "excluded"
        result["verdict"] = verdict
        result["details"] = "; ".join(faults)
        result["cause_group"] = cause_group(result["cause"])
    except Exception as e:  # one archive that breaks the checker is reported, not fatal
        result["verdict"] = "checker-error"
        result["details"] = f"{type(e).__name__}: {e}"
    finally:
        if keep and result.get("verdict") not in ("converted",):
            result["details"] = (result.get("details", "") + f"; kept in {work}").lstrip("; ")
        else:
            shutil.rmtree(work, ignore_errors=True)
    return result


def cause_group(cause):
    """A cause line with the names taken out, so that like causes group together."""
    if not cause:
        return ""
    g = re.sub(r"A\d{4}\.(ZIP|ARC|LZH)", r"<A>.\1", cause)
    g = re.sub(r'"[^"]*"', '"<NAME>"', g)
    g = re.sub(r"\b(members?|holds?|names?|of|on) (?![\"<])(?=\S*[^a-z\s])\S+", r"\1 <NAME>", g)
    return g


def said_group(said):
    """The first thing an outside program said, its names taken out the same way."""
    first = said.split(" | ")[0]
    return cause_group(first) if first else ""


def entries_of(gather_dir):
    manifest = os.path.join(gather_dir, "manifest.tsv")
    if os.path.exists(manifest):
        return read_tsv(manifest)
    entries = []  # a folder of archives without a manifest: take every archive in it
    for name in sorted(os.listdir(gather_dir)):
        path = os.path.join(gather_dir, name)
        if os.path.isfile(path) and kind_of(path):
            entries.append({"stored": name, "origin": path, "kind": kind_of(path)})
    return entries


def report(results, gathered, zuberix):
    count = collections.Counter(r["verdict"] for r in results)
    considered = len(results) - count["excluded"] - count["checker-error"]
    lines = [f"zuberix: {zuberix}",
             f"gathered            {gathered}",
             f"excluded            {count['excluded']}   (no other reader extracts them whole)",
             f"considered          {considered}   (other readers extract them)",
             f"converted exactly   {count['converted']}",
             f"clean failures      {count['clean-failure']}",
             f"dirty failures      {count['dirty-failure']}",
             f"wrong successes     {count['wrong-success']}"]
    if count["checker-error"]:
        lines.append(f"checker errors      {count['checker-error']}")
    by_kind = collections.defaultdict(collections.Counter)
    for r in results:
        by_kind[r["kind"]][r["verdict"]] += 1
    for kind in sorted(by_kind):
        c = by_kind[kind]
        lines.append(f"  {kind}: " + ", ".join(f"{v} {n}" for v, n in sorted(c.items())))
    by_source = collections.defaultdict(collections.Counter)
    for r in results:
        by_source[r.get("source") or "?"][r["verdict"]] += 1
    lines.append("")
    lines.append("by source (converted/clean/dirty/wrong/excluded):")
    ranked = sorted(by_source.items(), key=lambda kv: (-sum(kv[1].values()), kv[0]))
    rest = collections.Counter()
    for source, c in ranked[12:]:
        rest.update(c)
    if rest:
        ranked = ranked[:12] + [(f"({len(by_source) - 12} other sources)", rest)]
    for source, c in ranked:
        lines.append(f"  {c['converted']:4d} {c['clean-failure']:4d} {c['dirty-failure']:4d} "
                     f"{c['wrong-success']:4d} {c['excluded']:4d}  {source}")
    for verdict in ("wrong-success", "checker-error"):  # each one in full
        bad = [r for r in results if r["verdict"] == verdict]
        if bad:
            lines.append("")
            lines.append(f"{verdict} ({len(bad)}):")
            for r in bad:
                lines.append(f"  {r['id']} {r['stored']} [{r.get('reference', '')}, "
                             f"{r.get('members', '')} files, exit {r.get('exit', '')}]")
                lines.append(f"        {r.get('details', '')}")
                if r.get("cause"):
                    lines.append(f"        {r['cause']}")
    dirty = [r for r in results if r["verdict"] == "dirty-failure"]
    if dirty:
        lines.append("")
        lines.append(f"dirty failures by fault ({len(dirty)}):")
        faults = collections.defaultdict(list)
        for r in dirty:
            for fault in r["details"].split("; "):
                if fault.startswith("note: "):
                    continue
                faults[re.sub(r"\d+", "N", re.sub(r"A\d{4}\.", "<A>.", fault))].append(r)
        for fault, rs in sorted(faults.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            ids = " ".join(r["id"] for r in rs[:12]) + (" ..." if len(rs) > 12 else "")
            lines.append(f"  {len(rs):4d}  {fault}")
            lines.append(f"          {ids}")
    failed = [r for r in results if r["verdict"] in ("clean-failure", "dirty-failure")]
    if failed:
        lines.append("")
        lines.append(f"failures by cause ({len(failed)}):")
        groups = collections.defaultdict(list)
        for r in failed:
            groups[r["cause_group"] or "(no cause line)"].append(r)
        for group, rs in sorted(groups.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            dirty = sum(r["verdict"] == "dirty-failure" for r in rs)
            tag = f" ({dirty} dirty)" if dirty else ""
            lines.append(f"  {len(rs):4d}{tag}  {group}")
            said = collections.Counter(said_group(r.get("said", "")) for r in rs)
            for first, n in said.most_common(6):
                if first:
                    lines.append(f"          {n:4d} after: {first}")
            lines.append("          e.g. " + ", ".join(f"{r['id']} {r['stored']}" for r in rs[:3]))
    excluded = [r for r in results if r["verdict"] == "excluded"]
    if excluded:
        lines.append("")
        lines.append(f"excluded ({len(excluded)}), what zuberix did with them:")
        outcome = collections.Counter(r.get("outcome", "?") for r in excluded)
        lines.append("  " + ", ".join(f"{n} {o}" for o, n in sorted(outcome.items())))
        for r in excluded:
            lines.append(f"  {r['id']} {r['stored']}: {r.get('details', '')[:240]}")
    return "\n".join(lines) + "\n"


def check(gather_dir, zuberix, jobs, keep, only):
    zuberix = os.path.abspath(zuberix)
    if not os.access(zuberix, os.X_OK):
        sys.exit(f"real_archives: {zuberix} is not a program")
    for tool in ("7zz", "lhasa"):
        if not shutil.which(tool):
            sys.exit(f"real_archives: {tool} is not installed")
    entries = entries_of(gather_dir)
    numbered = [(n, e) for n, e in enumerate(entries, 1)
                if not only or f"A{n:04d}" in only]
    scratch = tempfile.mkdtemp(prefix="real-archives-check-")
    results = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = {pool.submit(check_one, e, n, gather_dir, zuberix, scratch, keep): n
                       for n, e in numbered}
            for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
                r = future.result()
                results.append(r)
                print(f"[{done}/{len(numbered)}] {r['id']} {r['verdict']:<13} {r['stored']}",
                      file=sys.stderr, flush=True)
    finally:
        if not keep:
            shutil.rmtree(scratch, ignore_errors=True)
    results.sort(key=lambda r: r["id"])
    write_tsv(os.path.join(gather_dir, "results.tsv"), RESULT_COLUMNS, results)
    text_report = report(results, len(entries), zuberix)
    with open(os.path.join(gather_dir, "report.txt"), "w") as f:
        f.write(text_report)
    print(text_report, end="")
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gather", metavar="DIR", help="copy the archives found here into DIR")
    parser.add_argument("--cap", type=int, default=DEFAULT_CAP,
                        help="at most this many archives from one source (default %(default)s)")
    parser.add_argument("--check", metavar="DIR", help="convert every archive of DIR and judge")
    parser.add_argument("--zuberix", metavar="PATH", help="the zuberix program to check")
    parser.add_argument("--jobs", type=int, default=2, help="archives at once (default 2)")
    parser.add_argument("--only", help="comma-separated ids (A0001,...) to check")
    parser.add_argument("--keep", action="store_true",
                        help="keep the work folders of archives not converted")
    parser.add_argument("--fail-on-wrong", action="store_true",
                        help="exit 1 when there is a wrong success or a dirty failure")
    args = parser.parse_args()
    if not args.gather and not args.check:
        parser.error("give --gather DIR or --check DIR")
    if args.gather:
        gather(args.gather, args.cap)
    if args.check:
        if not args.zuberix:
            parser.error("--check needs --zuberix PATH")
        only = set(args.only.upper().split(",")) if args.only else None
        results = check(args.check, args.zuberix, max(1, args.jobs), args.keep, only)
        if args.fail_on_wrong and any(r["verdict"] in ("wrong-success", "dirty-failure",
                                                       "checker-error") for r in results):
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
