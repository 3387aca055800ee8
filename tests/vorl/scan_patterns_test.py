#!/usr/bin/env python3
"""End-to-end checks of what `vorl scan` does with its patterns before it
scans: the check (a broken pattern refuses the scan before any target is
read, --keep-going leaves it out), the mistakes a pattern writer makes, each
located by the scan as by `vorl check`, the tag selection, and the patterns'
metadata in the JSON outputs (parsed with a real parser).

Usage: scan_patterns_test.py VORL
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

VORL = os.path.abspath(sys.argv[1])
failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s:\n--- got:\n%r\n--- wanted:\n%r" % (what, got, want))


def run(args):
    p = subprocess.run([VORL] + args, capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


GRAPH = """digraph prog {
"0x10" [inst="push rbp", address=0x10, opcode=push, arg1=rbp]
"0x11" [inst="xor eax, eax", address=0x11, opcode=xor, arg1=eax, arg2=eax]
"0x13" [inst="ret", address=0x13, opcode=ret]
"0x10" -> "0x11" [childnumber=1]
"0x11" -> "0x13" [childnumber=1]
}
"""

RETURN_ZERO = """// description: eax cleared, then a return
// tags: idiom, return-value
// author: A. Writer
// reference: https://example.org/a
// reference: https://example.org/b
// severity: info
// false-positives: hand-written assembly
// limits: misses mov eax, 0
// arch: x86, x86-64
digraph return_zero {
zero [cond="opcode is xor and arg1 is eax and arg2 is eax", getid=zero]
ret [cond="opcode is ret", getid=ret]
zero -> ret [childnumber=1]
}
"""
PUSH = """// description: any push
// tags: stack
// severity: low
digraph push_any {
p [cond="opcode is push", getid=p]
}
"""
# No metadata at all.
RET = """digraph any_ret {
r [cond="opcode is ret"]
}
"""

# The mistakes of the new user's table: the pattern file m.vorlp, the
# located diagnostic lines the scan writes (notes left out), and whether the
# scan is refused (an error) or goes on (a warning).
MISTAKES = [
    ("unterminated quote",
     'digraph p {\nclear [cond="inst is \'xor eax, eax"]\n}\n',
     ["m.vorlp:2:22: error: unterminated quote in the condition [pattern p, node clear]"], True),
    ("upper-case AND",
     'digraph p {\nmov [cond="opcode is mov AND nargs == 2"]\n}\n',
     ["m.vorlp:2:26: error: words left over after the condition: `AND nargs == 2` [pattern p, node mov]"], True),
    ("attribute typos",
     'digraph p {\na [cond="opcode is xor", getID=a, repeats="*"]\nb [cond=true, minrepeats=2]\na -> b [childnumber=1]\n}\n',
     ["m.vorlp:2:26: warning: unknown node attribute `getID`; the reader ignores it [pattern p, node a]",
      "m.vorlp:2:35: warning: unknown node attribute `repeats`; the reader ignores it [pattern p, node a]",
      "m.vorlp:3:15: warning: unknown node attribute `minrepeats`; the reader ignores it [pattern p, node b]"], False),
    ("key typo",
     'digraph p {\nx [cond="opcde is xor"]\n}\n',
     ["m.vorlp:2:10: error: unknown condition key `opcde` [pattern p, node x]"], True),
    ("operator typo",
     'digraph p {\nx [cond="opcode equals xor"]\n}\n',
     ["m.vorlp:2:17: error: `equals` is not an operator for `opcode` [pattern p, node x]"], True),
    ("invalid regex",
     'digraph p {\nx [cond="inst regex \'(ab\'"]\n}\n',
     ["m.vorlp:2:25: error: regex `(ab` does not compile: Unmatched marking parenthesis ( or \\( [pattern p, node x]"],
     True),
    ("edge to an undefined node",
     'digraph p {\na [cond=true]\na -> b [childnumber=1]\n}\n',
     ["m.vorlp:3:6: error: edge to undefined node `b` [pattern p]"], True),
    ("incomplete pattern",
     'digraph p {\na [cond=true]\nb [cond=true]\n}\n',
     ["m.vorlp:3:1: error: node `b` cannot be reached from the root `a` [pattern p, node b]"], True),
    ("graph attribute statement",
     'digraph p {\ngraph [description="x"]\na [cond=true]\n}\n',
     ["m.vorlp:2:1: warning: `graph [...]` declares a node named `graph`, not attributes of the graph "
      "[pattern p, node graph]",
      "m.vorlp:3:1: error: node `a` cannot be reached from the root `graph` [pattern p, node a]"], True),
]


def diagnostic_lines(err):
    return [l for l in err.split("\n") if l and ": note: " not in l and not l.startswith("vorl scan: ")]


def targets_of(ndjson):
    return [json.loads(l) for l in ndjson.split("\n") if l and json.loads(l)["type"] == "target"]


def main():
    tmp = tempfile.mkdtemp(prefix="vorl-scan-patterns-test-")
    try:
        os.chdir(tmp)
        os.mkdir("pats")
        write("pats/return_zero.vorlp", RETURN_ZERO)
        write("pats/push.vorlp", PUSH)
        write("pats/ret.vorlp", RET)
        write("prog.vorlcfg", GRAPH)

        # --- every mistake of the table is located by the scan itself
        for name, text, lines, refused in MISTAKES:
            write("m.vorlp", text)
            status, out, err = run(["scan", "-f", "ndjson", "-p", "m.vorlp", "prog.vorlcfg"])
            check(name + ": located lines", diagnostic_lines(err), lines)
            check(name + ": status and whether it scanned", (status, out != ""), (1, False) if refused else (0, True))

        # The last mistake of the table needs two files: the same name twice.
        write("same1.vorlp", 'digraph p {\na [cond="opcode is ret"]\n}\n')
        write("same2.vorlp", 'digraph p {\na [cond="opcode is push"]\n}\n')
        status, out, err = run(["scan", "-f", "ndjson", "-p", "same1.vorlp", "-p", "same2.vorlp", "prog.vorlcfg"])
        check("same name in two files", (status, diagnostic_lines(err), [r["counts"] for r in targets_of(out)]),
              (0, ["same2.vorlp:1:9: warning: another pattern is named `p` (same1.vorlp:1) [pattern p]"],
               [{"p": 2}]))

        # --- a broken pattern refuses the whole scan before any target is read
        write("broken.vorlp", 'digraph broken {\nx [cond="opcde is xor"]\n}\n')
        status, out, err = run(["scan", "-f", "ndjson", "-p", "pats", "-p", "broken.vorlp", "prog.vorlcfg",
                                "gone.vorlcfg"])
        check("refused scan", (status, out), (1, ""))
        check("refusal lines", [l for l in err.split("\n") if l],
              ["broken.vorlp:2:10: error: unknown condition key `opcde` [pattern broken, node x]",
               "broken.vorlp:2:10: note: did you mean `opcode`?",
               "vorl scan: 1 pattern has errors; not scanning (fix them, see vorl check, or give --keep-going to "
               "leave them out)"])
        # The same in a directory with good patterns, and a missing file.
        status, out, err = run(["scan", "-p", "missing.vorlp", "-p", "pats", "prog.vorlcfg"])
        check("missing pattern file refuses", (status, out, err.split("\n")[0]),
              (1, "", "missing.vorlp: error: no such file or directory"))

        # --- --keep-going: the broken pattern is left out (said once), the rest scans
        shutil.copy("broken.vorlp", "pats/broken.vorlp")
        status, out, err = run(["scan", "--keep-going", "-f", "ndjson", "-p", "pats", "prog.vorlcfg"])
        recs = targets_of(out)
        check("keep-going status", status, 1)
        check("keep-going counts", recs[0]["counts"] if recs else None,
              {"any_ret": 1, "push_any": 1, "return_zero": 1})
        check("left out once", err.count("left out"), 1)
        check("left-out line", "vorl scan: pattern broken (pats/broken.vorlp:1) has errors and is left out" in err,
              True)
        check("reader's own warning kept away", "WARNING" in err + out, False)
        # A file with a good and a broken pattern: the good one is used, and
        # the reader's stdout warning about the broken one does not break JSON.
        write("mixed.vorlp", RET.replace("any_ret", "ret_again").replace("opcode is ret", "opcode is push") +
              'digraph dangling {\na [cond=true]\na -> b [childnumber=1]\n}\n')
        status, out, err = run(["scan", "--keep-going", "-f", "json", "-p", "mixed.vorlp", "prog.vorlcfg"])
        doc = json.loads(out)
        check("mixed file: good pattern used", ([p["name"] for p in doc["patterns"]], doc["records"][0]["counts"]),
              (["ret_again"], {"ret_again": 1}))
        os.remove("pats/broken.vorlp")

        # --- warnings do not stop the scan; -q keeps them off standard error
        write("warn.vorlp", 'digraph w {\na [cond="opcode is ret", getID=a]\n}\n')
        status, out, err = run(["scan", "-f", "ndjson", "-p", "warn.vorlp", "prog.vorlcfg"])
        check("warning scan", (status, len(targets_of(out)), diagnostic_lines(err)),
              (0, 1, ["warn.vorlp:2:26: warning: unknown node attribute `getID`; the reader ignores it "
                      "[pattern w, node a]"]))
        status, out, err = run(["scan", "-q", "-f", "ndjson", "-p", "warn.vorlp", "prog.vorlcfg"])
        check("warning -q", (status, err), (0, ""))

        # --- tags select patterns
        tag_cases = [
            (["--tag", "idiom"], {"return_zero"}),
            (["--tag", "idiom", "--tag", "stack"], {"return_zero", "push_any"}),
            (["--exclude-tag", "idiom"], {"push_any", "any_ret"}),
            (["--tag", "idiom", "--exclude-tag", "return-value"], None),
            (["--exclude-tag=stack", "--exclude-tag=idiom"], {"any_ret"}),
        ]
        for args, want in tag_cases:
            status, out, err = run(["scan", "-f", "json", "-p", "pats"] + args + ["prog.vorlcfg"])
            if want is None:
                check("tags %s select nothing" % args, (status, out, err.strip()),
                      (1, "", "vorl scan: no usable pattern has the tags asked for, nothing scanned"))
                continue
            doc = json.loads(out)
            check("tags %s: patterns" % args, {p["name"] for p in doc["patterns"]}, want)
            check("tags %s: counts" % args, set(doc["records"][0]["counts"]), want)
        for bad in (["--tag", "Crypto"], ["--tag="], ["--exclude-tag", "a b"]):
            status, out, err = run(["scan", "-p", "pats"] + bad + ["prog.vorlcfg"])
            check("bad tag %s" % bad, (status, err.startswith("vorl scan: --")), (2, True))

        # --- metadata in the json document, in ndjson matches and summary
        meta_rz = {"description": "eax cleared, then a return", "tags": ["idiom", "return-value"],
                   "author": "A. Writer", "references": ["https://example.org/a", "https://example.org/b"],
                   "severity": "info", "false_positives": "hand-written assembly", "limits": "misses mov eax, 0",
                   "arch": ["x86", "x86-64"]}
        meta_none = {"description": None, "tags": [], "author": None, "references": [], "severity": None,
                     "false_positives": None, "limits": None, "arch": []}
        status, out, err = run(["scan", "-f", "json", "-p", "pats", "prog.vorlcfg"])
        doc = json.loads(out)
        by_name = {p["name"]: p for p in doc["patterns"]}
        check("json metadata", by_name["return_zero"].get("metadata"), meta_rz)
        check("json metadata of a pattern without any", by_name["any_ret"].get("metadata"), meta_none)
        check("json pattern keys", sorted(by_name["push_any"]), ["file", "metadata", "name"])
        status, out, err = run(["scan", "-f", "ndjson", "-p", "pats", "prog.vorlcfg"])
        objs = [json.loads(l) for l in out.split("\n") if l]
        matches = {m["pattern"]: m for m in objs[0]["matches"]}
        check("ndjson match tags and severity",
              {k: (m["pattern_tags"], m["pattern_severity"]) for k, m in matches.items()},
              {"return_zero": (["idiom", "return-value"], "info"), "push_any": (["stack"], "low"),
               "any_ret": ([], None)})
        summary = objs[-1]
        check("ndjson summary lists the patterns with metadata",
              [(p["name"], p["file"], p["metadata"]) for p in summary.get("patterns", [])
               if p["name"] == "return_zero"], [("return_zero", "pats/return_zero.vorlp", meta_rz)])
        check("text output unchanged by metadata",
              run(["scan", "-p", "pats/return_zero.vorlp", "prog.vorlcfg"])[1],
              "prog.vorlcfg  vorlcfg  3 instructions  1 match\n"
              "  return_zero  -  0x11  xor eax, eax\n"
              "      ret  -  0x13  ret\n"
              "      zero  -  0x11  xor eax, eax\n"
              "1 target: 1 scanned, 0 failed, 0 skipped, 1 match\n")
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
