#!/usr/bin/env python3
"""vorl scan finds what vorl-cfg followed by vorl-match (tree mode) finds:
for every target and the whole pattern set, the same counts per pattern and
the same matches, numbered alike, with the same bound instructions. Checked on
programs compiled here at several optimisation levels (x86-64 and x86, and
a PE when the cross compiler is there) and on programs of this machine.

Usage: equivalence_test.py VORL VORL_CFG VORL_MATCH PATTERN_DIR C_SOURCE [BINARY...]
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

vorl, cfg, match, pattern_dir, source = [os.path.abspath(a) for a in sys.argv[1:6]]
system_binaries = [b for b in sys.argv[6:] if os.path.isfile(b)]
failures = []


def report_matches(text):
    """vorl-match's report: {(pattern, ordinal): [(name, address, inst)]}, in report order."""
    out = {}
    key = None
    for line in text.split("\n"):
        m = re.match(r"^(.*) - match (\d+)$", line)
        if m:
            key = (m.group(1), int(m.group(2)))
            out[key] = []
            continue
        m = re.match(r"^(.+?): (0x[0-9a-f]+), (.*)$", line)
        if m and key is not None:
            out[key].append((m.group(1), int(m.group(2), 16), m.group(3)))
        elif line == "":
            key = None
    return out


def quiet_counts(text):
    """The -q line: 'path (N) - a (1), b (2)'."""
    line = text.strip().split("\n")[-1]
    counts = {}
    if " - " in line:
        for part in line.split(" - ", 1)[1].split(", "):
            name, n = part.rsplit(" (", 1)
            counts[name] = int(n[:-1])
    return counts


def scan_matches(record):
    out = {}
    for m in record["matches"]:
        if not m["nodes"]:
            continue  # the report lists only matches that bind a listed node
        runs = {}
        for n in m["nodes"]:
            runs[n["name"]] = runs.get(n["name"], 0) + 1
        out[(m["pattern"], m["ordinal"])] = [
            (n["name"] + (str(n["position"]) if runs[n["name"]] > 1 else ""), int(n["address"], 16), n["inst"])
            for n in m["nodes"]]
    return out


def compare(binary, tmp):
    graphs = os.path.join(tmp, "graphs")
    os.makedirs(graphs, exist_ok=True)
    subprocess.run([cfg, "-q", "-o", graphs, binary], check=True)
    graph = glob.glob(os.path.join(graphs, "*.vorlcfg"))[0]  # one binary per folder
    merged = os.path.join(tmp, "all.vorlp")
    with open(merged, "w") as f:
        for p in sorted(glob.glob(os.path.join(pattern_dir, "*.vorlp"))):
            with open(p) as src:
                f.write(src.read())
    q = subprocess.run([match, "-q", "-nt", merged, graph], capture_output=True, text=True, check=True).stdout
    full = subprocess.run([match, "-nt", merged, graph], capture_output=True, text=True, check=True).stdout
    scan = subprocess.run([vorl, "scan", "-f", "ndjson", "-j", "4", "-p", pattern_dir, binary],
                          capture_output=True, text=True)
    if scan.returncode != 0:
        failures.append("%s: vorl scan status %d: %s" % (binary, scan.returncode, scan.stderr))
        return
    record = json.loads(scan.stdout.split("\n")[0])
    header = full.split("\n")[0]
    want_n = int(re.search(r" - (\d+) instructions$", header).group(1))
    if record["instructions"] != want_n:
        failures.append("%s: %d instructions, vorl-match read %d" % (binary, record["instructions"], want_n))
    if record["counts"] != quiet_counts(q):
        failures.append("%s: counts differ:\n%s\n%s" % (binary, record["counts"], quiet_counts(q)))
    # --count takes the matcher's counting walk, not the listing one.
    counted = subprocess.run([vorl, "scan", "--count", "-f", "ndjson", "-j", "4", "-p", pattern_dir, binary],
                             capture_output=True, text=True)
    counted_record = json.loads(counted.stdout.split("\n")[0]) if counted.returncode == 0 else {}
    if counted_record.get("counts") != quiet_counts(q):
        failures.append("%s: --count counts differ:\n%s\n%s" % (binary, counted_record.get("counts"), quiet_counts(q)))
    got, want = scan_matches(record), report_matches(full)
    if list(got.items()) != list(want.items()):
        diff = [k for k in set(got) | set(want) if got.get(k) != want.get(k)][:5]
        failures.append("%s: bound nodes differ at %s" % (binary, [(k, got.get(k), want.get(k)) for k in diff]))
    print("%s: %d instructions, %d matches, %d listed" % (binary, want_n, record["matches_total"], len(want)))


def main():
    tmp = tempfile.mkdtemp(prefix="vorl-equivalence-")
    try:
        built = []
        for flags, name in [(["-O0"], "prog_O0"), (["-O2", "-fstack-protector-all"], "prog_O2"),
                            (["-Os", "-fno-pie", "-no-pie"], "prog_Os"), (["-O1", "-m32"], "prog_m32")]:
            out = os.path.join(tmp, name)
            if subprocess.run(["gcc"] + flags + ["-o", out, source], capture_output=True).returncode == 0:
                built.append(out)
            elif "-m32" not in flags:
                failures.append("gcc %s failed" % flags)
        mingw = shutil.which("x86_64-w64-mingw32-gcc")
        if mingw:
            out = os.path.join(tmp, "prog.exe")
            if subprocess.run([mingw, "-O1", "-o", out, source], capture_output=True).returncode == 0:
                built.append(out)
        for b in built + system_binaries:
            sub = tempfile.mkdtemp(dir=tmp)
            compare(b, sub)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        return 1
    print("all equal")
    return 0


sys.exit(main())
