#!/usr/bin/env python3
"""vorl scan as a leaf of a job engine, on a list of 2,000 generated targets.

Usage: corpus_scale_test.py VORL SCAN_PARALLEL

- The N shard outputs (N = 1, 3, 8) together hold exactly the records of one
  unsharded run: no target twice, none missing, each record the same.
- A run killed with SIGKILL after some records and then resumed holds the
  same records as an uninterrupted run, none twice, one summary for all.
- scripts/scan-parallel over 4 local job slots of GNU parallel merges into
  the records of the single run.
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

VORL = os.path.abspath(sys.argv[1])
SCAN_PARALLEL = os.path.abspath(sys.argv[2])
TARGETS = 2000
failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s:\n--- got:\n%r\n--- wanted:\n%r" % (what, got, want))


def graph(i, rnd):
    """A small test graph; every fifth one holds the pattern's xor-then-ret."""
    lines = ["digraph g%04d {" % i]
    # Files of one size, so that the workers (which take the largest first)
    # go in list order and a kill lands in the middle of the output.
    n = 300
    for k in range(n):
        op = "xor" if (i % 5 == 0 and k == 1) else rnd.choice(["mov", "add", "sub", "pop", "cmp"])
        lines.append('"0x%x" [inst="%s eax, eax", address=0x%x, opcode=%s, arg1=eax, arg2=eax]'
                     % (0x1000 + k, op, 0x1000 + k, op))
    lines.append('"0x%x" [inst="ret", address=0x%x, opcode=ret]' % (0x1000 + n, 0x1000 + n))
    for k in range(n):
        lines.append('"0x%x" -> "0x%x" [childnumber=1]' % (0x1000 + k, 0x1001 + k))
    lines.append("}")
    return "\n".join(lines) + "\n"


def target_records(path):
    """Target records of an NDJSON file, keyed by path, without their times;
    complete lines only, as a reader of a killed run's file must take them."""
    recs = []
    with open(path) as f:
        for line in f:
            if not line.endswith("\n"):
                continue
            o = json.loads(line)
            if o.get("type") != "target":
                continue
            o.pop("seconds", None)
            recs.append(o)
    return recs


def summaries(path):
    with open(path) as f:
        return [json.loads(l) for l in f if l.endswith("\n") and '"type":"summary"' in l]


def scan(args, **kw):
    return subprocess.run([VORL, "scan", "-q", "-f", "ndjson", "-p", "pat.vorlp"] + args,
                          capture_output=True, timeout=600, **kw)


def main():
    tmp = tempfile.mkdtemp(prefix="vorl-scale-")
    try:
        os.chdir(tmp)
        with open("pat.vorlp", "w") as f:
            f.write('digraph clear_then_ret {\nx [cond="opcode is xor", getid=x]\n'
                    'r [cond="opcode is ret"]\nx -> r [childnumber=1]\n}\n')
        rnd = random.Random(16)
        os.makedirs("t")
        names = []
        for i in range(TARGETS):
            name = "t/%04d.vorlcfg" % i
            with open(name, "w") as f:
                f.write(graph(i, rnd))
            names.append(name)
        with open("list.txt", "w") as f:
            f.write("\n".join(names) + "\n")

        p = scan(["--scan-list", "list.txt", "-o", "all.ndjson"])
        check("single run status", (p.returncode, p.stderr), (0, b""))
        full = target_records("all.ndjson")
        check("single run: every target once", sorted(r["path"] for r in full), names)
        want = sorted(json.dumps(r, sort_keys=True) for r in full)

        for n in (1, 3, 8):
            got, sizes = [], []
            for k in range(1, n + 1):
                p = scan(["--scan-list", "list.txt", "--shard", "%d/%d" % (k, n), "-o", "s%d-%d.ndjson" % (n, k)])
                check("shard %d/%d status" % (k, n), p.returncode, 0)
                recs = target_records("s%d-%d.ndjson" % (n, k))
                sizes.append(len(recs))
                got += recs
            check("%d shards hold the single run's records" % n,
                  sorted(json.dumps(r, sort_keys=True) for r in got), want)
            check("%d shards: every shard has work" % n, all(s > 0 for s in sizes), True)

        # Killed in the middle: one worker, so records come one by one.
        proc = subprocess.Popen([VORL, "scan", "-q", "-j", "1", "-f", "ndjson", "-p", "pat.vorlp",
                                 "--scan-list", "list.txt", "--resume", "killed.ndjson"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 120
        while time.time() < deadline:
            if os.path.exists("killed.ndjson") and os.path.getsize("killed.ndjson") > 30000:
                break
            time.sleep(0.005)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        before = target_records("killed.ndjson")
        check("the killed run wrote some records, not all (%d of %d)" % (len(before), TARGETS),
              0 < len(before) < TARGETS, True)
        p = scan(["-j", "4", "--scan-list", "list.txt", "--resume", "killed.ndjson"])
        check("resume status", (p.returncode, p.stdout), (0, b""))
        after = target_records("killed.ndjson")
        check("resumed: no target twice", len(after), len({r["path"] for r in after}))
        check("resumed: the records of an uninterrupted run",
              sorted(json.dumps(r, sort_keys=True) for r in after), want)
        s = summaries("killed.ndjson")
        check("resumed: one summary covering every target", [(x["targets"], x["scanned"]) for x in s],
              [(TARGETS, TARGETS)])

        if shutil.which("parallel"):
            p = subprocess.run([SCAN_PARALLEL, "pat.vorlp", "list.txt", "merged.ndjson", "4"], capture_output=True,
                               env=dict(os.environ, VORL=VORL), timeout=600)
            check("scan-parallel status", (p.returncode, p.stderr.decode()), (0, ""))
            check("scan-parallel: the single run's records",
                  sorted(json.dumps(r, sort_keys=True) for r in target_records("merged.ndjson")), want)
            check("scan-parallel: summaries add up",
                  sum(x["targets"] for x in summaries("merged.ndjson")), TARGETS)
        else:
            print("GNU parallel is not installed: the scan-parallel part is skipped")
    finally:
        os.chdir("/")
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print("\n\n".join(failures))
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
