#!/usr/bin/env python3
"""End-to-end checks of `vorl scan` on fixtures made here: options, exit
statuses, failures that get a record while the scan goes on, the three
output formats (JSON parsed with a real parser and held to the documented
schema), ordering with many threads, shards and resume.

Usage: scan_cli_test.py VORL CC
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

VORL = os.path.abspath(sys.argv[1])
CC = sys.argv[2] if len(sys.argv) > 2 else "gcc"
failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s:\n--- got:\n%r\n--- wanted:\n%r" % (what, got, want))


def run(args, stdin=None, cwd=None):
    p = subprocess.run([VORL] + args, input=stdin, capture_output=True, cwd=cwd, timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


PATTERN = """// description: eax cleared, then a return
digraph return_zero {
zero [cond="opcode is xor and arg1 is eax and arg2 is eax", getid=zero]
ret [cond="opcode is ret", getid=ret]
zero -> ret [childnumber=1]
}
"""
# A second pattern in its own file, listing nothing.
PUSH_PATTERN = """digraph push_any {
p [cond="opcode is push"]
}
"""


def graph(name, with_functions=True, extra_xor=False):
    f = lambda fn, off: (", function=%s, offset=%s" % (fn, off)) if with_functions else ""
    lines = [
        "// a tiny program",
        "digraph %s {" % name,
        '"0x10" [inst="push rbp", address=0x10, opcode=push, arg1=rbp%s]' % f("main", "0x0"),
        '"0x11" [inst="xor eax, eax", address=0x11, opcode=xor, arg1=eax, arg2=eax%s]' % f("main", "0x1"),
        '"0x13" [inst="ret", address=0x13, opcode=ret%s]' % f("main", "0x3"),
    ]
    if extra_xor:
        lines += [
            '"0x20" [inst="xor eax, eax", address=0x20, opcode=xor, arg1=eax, arg2=eax%s]' % f("helper", "0x0"),
            '"0x22" [inst="ret", address=0x22, opcode=ret%s]' % f("helper", "0x2"),
            '"0x20" -> "0x22" [childnumber=1]',
        ]
    lines += ['"0x10" -> "0x11" [childnumber=1]', '"0x11" -> "0x13" [childnumber=1]', "}", ""]
    return "\n".join(lines)


def write(path, text, mode="w"):
    with open(path, mode) as f:
        f.write(text)


def records(ndjson_text):
    """Every line parses on its own; target records first, one summary last."""
    lines = ndjson_text.split("\n")
    check("ndjson ends with a line feed", lines[-1], "")
    objs = [json.loads(line) for line in lines[:-1]]
    check("last ndjson object is the summary", objs[-1]["type"] if objs else None, "summary")
    return [o for o in objs if o["type"] == "target"], objs[-1] if objs else None


FUNCTION_KEYS = {"name": str, "offset": (int, type(None))}


def check_function(where, f):
    if f is None:
        return
    check(where + " function keys", sorted(f), sorted(FUNCTION_KEYS))
    for k, t in FUNCTION_KEYS.items():
        check(where + " function." + k, isinstance(f[k], t), True)


def check_schema(rec):
    """The record keys of docs/vorl-output.md with their types."""
    want = {"type": str, "path": str, "format": (str, type(None)), "status": str, "instructions": int,
            "matches_total": int, "counts": dict, "matches": list, "error": (str, type(None)),
            "seconds": (int, float), "reader_warnings": int}
    check("record keys of " + rec.get("path", "?"), sorted(rec), sorted(want))
    for k, t in want.items():
        check("type of " + k, isinstance(rec.get(k), t), True)
    check("status", rec["status"] in ("scanned", "failed", "skipped"), True)
    check("format", rec["format"] in (None, "elf32", "elf64", "pe32", "pe32+", "vorlcfg"), True)
    check("error iff not scanned", rec["error"] is None, rec["status"] == "scanned")
    check("matches_total is the sum of counts", rec["matches_total"], sum(rec["counts"].values()))
    for m in rec["matches"]:
        check("match keys", sorted(m), sorted(["pattern", "pattern_file", "pattern_tags", "pattern_severity",
                                               "ordinal", "function", "address", "inst", "nodes"]))
        check("pattern_tags", isinstance(m["pattern_tags"], list), True)
        check("pattern_severity", isinstance(m["pattern_severity"], (str, type(None))), True)
        check_function("match", m["function"])
        for n in m["nodes"]:
            check("node keys", sorted(n), sorted(["name", "position", "address", "inst", "function"]))
            check_function("node", n["function"])
            check("node address", n["address"] is None or n["address"].startswith("0x"), True)


def main():
    tmp = tempfile.mkdtemp(prefix="vorl-scan-test-")
    try:
        os.chdir(tmp)
        os.mkdir("pats")
        write("pats/return_zero.vorlp", PATTERN)
        write("pats/push.vorlp", PUSH_PATTERN)
        write("one.vorlcfg", graph("one"))
        write("two.vorlcfg", graph("two", with_functions=False, extra_xor=True))

        # --- help, version, bad command lines (status 2, one line and a hint)
        status, out, err = run(["scan", "--help"])
        check("help status", status, 0)
        check("help text", out.startswith("Usage: vorl scan [OPTIONS] -p PATTERNS"), True)
        check("help names the exit statuses", "Exit status: 0" in out, True)
        status, out, err = run(["--version"])
        check("version", (status, out.startswith("vorl ")), (0, True))
        status, out, err = run(["scan", "--version"])
        check("scan version", (status, out.startswith("vorl ")), (0, True))
        bad = [
            (["scan", "--bogus", "-p", "pats", "one.vorlcfg"], "vorl scan: unknown option '--bogus'"),
            (["scan", "-x", "-p", "pats", "one.vorlcfg"], "vorl scan: unknown option '-x'"),
            (["scan", "one.vorlcfg"], "vorl scan: no patterns given (-p PATTERNS)"),
            (["scan", "-p", "pats"], "vorl scan: no targets given"),
            (["scan", "-p"], "vorl scan: option '-p' needs a value"),
            (["scan", "-p", "pats", "-j", "0", "one.vorlcfg"], "vorl scan: --threads wants a number from 1 to 4096, not '0'"),
            (["scan", "-p", "pats", "--format=xml", "one.vorlcfg"], "vorl scan: unknown format 'xml' (text, json or ndjson)"),
            (["scan", "-p", "pats", "--timeout=-1", "one.vorlcfg"], "vorl scan: --timeout wants a positive number of seconds, not '-1'"),
            (["scan", "-p", "pats", "--max-filesize", "1k", "one.vorlcfg"], "vorl scan: --max-filesize wants a positive number of bytes, not '1k'"),
            (["scan", "-p", "pats", "--shard", "4/3", "one.vorlcfg"], "vorl scan: --shard wants K/N with 1 <= K <= N, not '4/3'"),
            (["scan", "-p", "pats", "--count=yes", "one.vorlcfg"], "vorl scan: option '--count=yes' takes no value"),
            (["scan", "-p", "pats", "--resume", "r.ndjson", "one.vorlcfg"], "vorl scan: --resume needs --format ndjson"),
            (["bogus"], "vorl: unknown command 'bogus'"),
        ]
        for args, line in bad:
            status, out, err = run(args)
            check("status of %s" % args, status, 2)
            check("message of %s" % args, err.split("\n")[0], line)
            check("stdout of %s" % args, out, "")
        status, out, err = run([])
        check("no command", (status, err.startswith("Usage: vorl COMMAND")), (2, True))

        # --- the text format, pinned byte for byte
        status, out, err = run(["scan", "-p", "pats", "one.vorlcfg", "two.vorlcfg"])
        check("text status", (status, err), (0, ""))
        check("text output", out,
              "one.vorlcfg  vorlcfg  3 instructions  2 matches\n"
              "  push_any  main+0x0  0x10  push rbp\n"
              "  return_zero  main+0x1  0x11  xor eax, eax\n"
              "      ret  main+0x3  0x13  ret\n"
              "      zero  main+0x1  0x11  xor eax, eax\n"
              "two.vorlcfg  vorlcfg  5 instructions  3 matches\n"
              "  push_any  -  0x10  push rbp\n"
              "  return_zero  -  0x11  xor eax, eax\n"
              "      ret  -  0x13  ret\n"
              "      zero  -  0x11  xor eax, eax\n"
              "  return_zero  -  0x20  xor eax, eax\n"
              "      ret  -  0x22  ret\n"
              "      zero  -  0x20  xor eax, eax\n"
              "2 targets: 2 scanned, 0 failed, 0 skipped, 5 matches\n")
        # Combined short options, --opt=value, and -- before a target named like an option.
        shutil.copy("one.vorlcfg", "-odd.vorlcfg")
        status, out, err = run(["scan", "-qj2", "-ppats/return_zero.vorlp", "--format=text", "--count", "--",
                                "-odd.vorlcfg"])
        check("combined options", (status, out, err),
              (0, "-odd.vorlcfg  vorlcfg  3 instructions  1 match\n  return_zero  1\n", ""))

        # --- failures and limits: a record each, the scan goes on
        write("bad.vorlcfg", 'digraph bad { a [inst="x" \n')
        write("notes.txt", "neither a graph nor a binary\n")
        os.mkfifo("pipe.vorlcfg")
        write("big.vorlcfg", graph("big") + "// " + "x" * 5000 + "\n")
        with open("c.c", "w") as f:
            f.write("int main(void) { return 0; }\n")
        subprocess.run([CC, "-O2", "-o", "prog", "c.c"], check=True)
        with open("prog", "rb") as f:
            head = f.read(200)
        write("truncated", head, "wb")
        targets = ["one.vorlcfg", "gone.vorlcfg", "bad.vorlcfg", "notes.txt", "pipe.vorlcfg", "truncated",
                   "big.vorlcfg", "two.vorlcfg"]
        status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "--max-filesize", "4000"] + targets)
        check("failures status", status, 1)
        recs, summary = records(out)
        for r in recs:
            check_schema(r)
        check("one record per target, in order", [r["path"] for r in recs], targets)
        check("statuses", [r["status"] for r in recs],
              ["scanned", "failed", "failed", "failed", "failed", "failed", "skipped", "scanned"])
        errors = {r["path"]: r["error"] for r in recs}
        check("vanished", errors["gone.vorlcfg"], "cannot open: No such file or directory")
        check("syntax error", errors["bad.vorlcfg"], "not a readable test graph")
        # A graph the reader recovers from is scanned, and its record says so.
        write("recovered.vorlcfg", 'digraph r {\n"0x1" [inst="xor eax, eax"]\n"0x2" [inst=ret]\n'
                                   '"0x1" -> "0x9" [childnumber=1]\n}\n')
        st, rout, _ = run(["scan", "-p", "pats", "-f", "ndjson", "recovered.vorlcfg"])
        rrecs, _ = records(rout)
        check("recovered graph: scanned with its reader warnings",
              [(r["status"], r["reader_warnings"]) for r in rrecs], [("scanned", 1)])
        st, rout, _ = run(["scan", "-p", "pats", "recovered.vorlcfg"])
        check("recovered graph: the text header says so", "(1 reader warning)" in rout.split("\n")[0], True)
        check("neither", errors["notes.txt"], "neither an ELF or PE binary nor a .vorlcfg graph")
        check("pipe", errors["pipe.vorlcfg"], "not a regular file")
        check("truncated", errors["truncated"].startswith("not a valid binary: "), True)
        check("truncated format", recs[5]["format"], None)
        check("over size", errors["big.vorlcfg"].startswith("larger than --max-filesize ("), True)
        for path in ["gone.vorlcfg", "notes.txt", "pipe.vorlcfg", "truncated"]:
            check("stderr line for " + path, ("vorl scan: %s: %s" % (path, errors[path])) in err.split("\n"), True)
        check("summary", {k: summary[k] for k in ("targets", "scanned", "failed", "skipped", "matches")},
              {"targets": 8, "scanned": 2, "failed": 5, "skipped": 1, "matches": 5})
        if os.geteuid() != 0:
            shutil.copy("one.vorlcfg", "locked.vorlcfg")
            os.chmod("locked.vorlcfg", 0)
            status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "locked.vorlcfg", "one.vorlcfg"])
            recs, _ = records(out)
            check("unreadable", (status, recs[0]["error"], recs[1]["status"]),
                  (1, "cannot open: Permission denied", "scanned"))
        # A timeout far below any scan: a record, and the next target is scanned.
        status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "--timeout", "0.000000001", "-j1",
                                "one.vorlcfg"])
        recs, _ = records(out)
        check("timeout", (status, recs[0]["status"], recs[0]["error"].startswith("timed out after")),
              (1, "failed", True))

        # --- progress on standard error only when asked (stderr is no terminal here)
        status, out, err = run(["scan", "-p", "pats", "--progress", "-f", "ndjson", "--count", "one.vorlcfg"])
        check("--progress ends by clearing its line", (status, err.endswith("\r\x1b[K")), (0, True))
        status, out2, err = run(["scan", "-p", "pats", "--no-progress", "-f", "ndjson", "--count", "one.vorlcfg"])
        check("--no-progress", (status, err), (0, ""))
        check("progress stays off standard output", [json.loads(l)["path"] for l in out.split("\n") if '"target"' in l],
              ["one.vorlcfg"])

        # --- ndjson and json content
        status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "one.vorlcfg"])
        recs, _ = records(out)
        r = recs[0]
        check("counts", r["counts"], {"push_any": 1, "return_zero": 1})
        rz = [m for m in r["matches"] if m["pattern"] == "return_zero"][0]
        check("match", {k: rz[k] for k in ("pattern_file", "ordinal", "function", "address", "inst")},
              {"pattern_file": "pats/return_zero.vorlp", "ordinal": 1, "function": {"name": "main", "offset": 1},
               "address": "0x11", "inst": "xor eax, eax"})
        check("nodes", rz["nodes"],
              [{"name": "ret", "position": 0, "address": "0x13", "inst": "ret",
                "function": {"name": "main", "offset": 3}},
               {"name": "zero", "position": 0, "address": "0x11", "inst": "xor eax, eax",
                "function": {"name": "main", "offset": 1}}])
        status, out, err = run(["scan", "-p", "pats", "--format", "json", "--count", "one.vorlcfg", "gone.vorlcfg"])
        doc = json.loads(out)
        check("json keys", sorted(doc), ["patterns", "records", "schema", "summary"])
        check("json patterns", [{k: p[k] for k in ("name", "file")} for p in doc["patterns"]],
              [{"name": "push_any", "file": "pats/push.vorlp"},
               {"name": "return_zero", "file": "pats/return_zero.vorlp"}])
        for rec in doc["records"]:
            check_schema(rec)
        check("json --count", [(x["path"], x["matches"], x["matches_total"]) for x in doc["records"]],
              [("one.vorlcfg", [], 2), ("gone.vorlcfg", [], 0)])
        check("json summary", (doc["summary"]["type"], doc["summary"]["failed"], status), ("summary", 1, 1))
        status, out, err = run(["scan", "-p", "pats", "-f", "json", "gone.vorlcfg"])
        check("json of a failed run still parses", json.loads(out)["summary"]["targets"], 1)

        # --- directories, scan lists, -o
        os.makedirs("tree/b/deep")
        os.makedirs("elsewhere")
        shutil.copy("one.vorlcfg", "tree/z.vorlcfg")
        shutil.copy("one.vorlcfg", "tree/b/deep/a.vorlcfg")
        shutil.copy("prog", "tree/b/prog")
        write("tree/b/readme.txt", "no\n")
        shutil.copy("one.vorlcfg", "elsewhere/linked.vorlcfg")
        os.symlink("../elsewhere", "tree/a_link")
        status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "--count", "tree/"])
        recs, _ = records(out)
        check("walk", [(r["path"], r["format"]) for r in recs],
              [("tree/b/deep/a.vorlcfg", "vorlcfg"), ("tree/b/prog", "elf64"), ("tree/z.vorlcfg", "vorlcfg")])
        # A binary's matches are placed in its function symbols; stripped, in
        # the function the disassembler found there (sub_ and its address).
        subprocess.run(["strip", "-o", "stripped", "prog"], check=True)
        status, out, err = run(["scan", "-p", "pats/return_zero.vorlp", "-f", "ndjson", "prog", "stripped"])
        recs, _ = records(out)
        check("function of a binary's match", [[(m["function"], [n["function"] for n in m["nodes"]])
                                                for m in r["matches"]] for r in recs[:1]],
              [[({"name": "main", "offset": 0}, [{"name": "main", "offset": 2}, {"name": "main", "offset": 0}])]])
        start = recs[1]["matches"][0]["nodes"][1]["address"] if len(recs) > 1 and recs[1]["matches"] else None
        sub = "sub_%x" % int(start, 16) if isinstance(start, str) else "sub_%x" % (start or 0)
        check("function of a stripped binary's match", [[(m["function"], [n["function"] for n in m["nodes"]])
                                                         for m in r["matches"]] for r in recs[1:]],
              [[({"name": sub, "offset": 0}, [{"name": sub, "offset": 2}, {"name": sub, "offset": 0}])]])
        write("list.txt", "one.vorlcfg\r\n\ntree/z.vorlcfg\n")
        status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "--scan-list", "list.txt", "two.vorlcfg"])
        recs, _ = records(out)
        check("scan list after the operands", [r["path"] for r in recs], ["two.vorlcfg", "one.vorlcfg", "tree/z.vorlcfg"])
        status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "--scan-list=-", "-o", "out.ndjson"],
                               stdin=b"one.vorlcfg\n")
        check("-o leaves stdout empty", (status, out), (0, ""))
        with open("out.ndjson") as f:
            check("scan list from stdin into -o", [r["path"] for r in records(f.read())[0]], ["one.vorlcfg"])

        # --- patterns: with --keep-going a pattern that fails counts against
        # the status, the rest is used (without it the scan is refused:
        # scan_patterns_test.py)
        write("pats2.vorlp", "digraph broken { a [cond=\"opcode is nop\"] b [cond=\"opcode is nop\"] }\n")
        status, out, err = run(["scan", "-q", "--keep-going", "-p", "pats/return_zero.vorlp", "-p", "pats2.vorlp",
                                "-p", "missing.vorlp", "--count", "one.vorlcfg"])
        check("pattern failures", (status, out),
              (1, "one.vorlcfg  vorlcfg  3 instructions  1 match\n  return_zero  1\n"))
        check("pattern failure lines", [l for l in err.split("\n") if l and ": note: " not in l],
              ["missing.vorlp: error: no such file or directory",
               "pats2.vorlp:1:43: error: node `b` cannot be reached from the root `a` [pattern broken, node b]",
               "vorl scan: pattern broken (pats2.vorlp:1) has errors and is left out",
               "vorl scan: missing.vorlp gives no usable pattern and is left out"])
        status, out, err = run(["scan", "-p", "missing.vorlp", "one.vorlcfg"])
        check("no pattern at all", (status, out), (1, ""))

        # --- ordering: -j 8 over 100 targets equals -j 1, byte for byte but the times
        os.mkdir("many")
        names = []
        for i in range(100):
            name = "many/t%03d.vorlcfg" % ((i * 37) % 100)
            write(name, graph("g%d" % i, with_functions=i % 2 == 0, extra_xor=i % 3 == 0))
            names.append(name)

        def without_times(text):
            objs = [json.loads(l) for l in text.split("\n") if l]
            for o in objs:
                o.pop("seconds")
            return objs
        outs = {}
        for j in ("1", "8"):
            status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "-j", j] + names)
            check("many status -j" + j, status, 0)
            outs[j] = without_times(out)
        check("-j 8 equals -j 1", outs["8"], outs["1"])
        check("100 records in argument order", [o["path"] for o in outs["8"][:-1]], names)

        # --- shards partition the list; resume finishes a cut-off run without repeats
        full = set(names)
        seen = []
        for k in (1, 2, 3):
            status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "--count", "--shard", "%d/3" % k] + names)
            seen += [r["path"] for r in records(out)[0]]
        check("shards: no overlap", len(seen), len(set(seen)))
        check("shards: no gap", set(seen), full)
        status, out, err = run(["scan", "-p", "pats", "-f", "ndjson"] + names[:40])
        lines = out.split("\n")
        # 30 records and the summary of an earlier run, 10 more, then one cut off by a kill.
        write("resume.ndjson", "\n".join(lines[:30] + [lines[-2]] + lines[30:40]) + "\n" + lines[40 - 1][:25])
        status, out, err = run(["scan", "-p", "pats", "-f", "ndjson", "--resume", "resume.ndjson"] + names)
        check("resume status and stdout", (status, out), (0, ""))
        with open("resume.ndjson") as f:
            resumed = [o for o in without_times(f.read()) if o["type"] == "target"]
        check("resume: every target once", sorted(o["path"] for o in resumed), sorted(names))
        with open("resume.ndjson") as f:
            summaries = [json.loads(l) for l in f if '"type":"summary"' in l]
        check("resume: one summary for the whole file", [(s["targets"], s["scanned"]) for s in summaries], [(100, 100)])
        check("resume: same records", sorted(json.dumps(o, sort_keys=True) for o in resumed),
              sorted(json.dumps(o, sort_keys=True) for o in outs["1"][:-1]))
        # A file name that is not UTF-8: the record gives its bytes, and a resumed
        # run knows the target is done (its path alone reads back with U+FFFD).
        odd = os.fsencode("odd") + b"\xff\xfe.vorlcfg"
        with open(odd, "w") as f:
            f.write(graph("odd"))
        p = subprocess.run([VORL, "scan", "-p", "pats", "-f", "ndjson", odd], capture_output=True, timeout=120)
        rec = json.loads(p.stdout.decode().split("\n")[0])
        check("odd name: path and path_bytes", (rec["path"], rec.get("path_bytes")), ("odd\ufffd\ufffd.vorlcfg", odd.hex()))
        with open("odd.ndjson", "wb") as f:
            f.write(p.stdout.split(b"\n")[0] + b"\n")
        p = subprocess.run([VORL, "scan", "-p", "pats", "-f", "ndjson", "--resume", "odd.ndjson", odd, names[0]],
                           capture_output=True, timeout=120)
        with open("odd.ndjson") as f:
            paths = [json.loads(l).get("path") for l in f if '"type":"target"' in l]
        check("odd name: resumed without a second record", (p.returncode, paths), (0, ["odd\ufffd\ufffd.vorlcfg", names[0]]))
        # GNU parallel over 3 shards through scripts/scan-parallel, merged into one stream.
        if shutil.which("parallel"):
            write("names.txt", "\n".join(names) + "\n")
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "scan-parallel")
            p = subprocess.run([script, "pats", "names.txt", "merged.ndjson", "3"], capture_output=True,
                               env=dict(os.environ, VORL=VORL), timeout=300)
            check("scan-parallel status", (p.returncode, p.stderr.decode()), (0, ""))
            with open("merged.ndjson") as f:
                merged = without_times(f.read())
            check("scan-parallel: three summaries", len([o for o in merged if o["type"] == "summary"]), 3)
            check("scan-parallel: summaries add up", sum(o["targets"] for o in merged if o["type"] == "summary"), 100)
            check("scan-parallel: the records of one run",
                  sorted(json.dumps(o, sort_keys=True) for o in merged if o["type"] == "target"),
                  sorted(json.dumps(o, sort_keys=True) for o in outs["1"][:-1]))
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
