#!/usr/bin/env python3
"""End-to-end checks of `vorl scan --html FILE`, `--show DIR` and
`--pictures N` on graphs made here: the report parses, has one summary row
per target (failed ones too) and the pictures of the first N matches of each
pattern in target order, inline, with the highlight fill, whatever the
number of threads; the picture directory holds the same pictures as SVG
files. When Debian's chromium is installed the report is also opened in it
and must load without a console message.

Usage: scan_report_test.py VORL
"""
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

VORL = os.path.abspath(sys.argv[1])
HIGHLIGHT = "#ffd27a"  # the fill of matched rows (docs/show.md)
failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s:\n--- got:\n%r\n--- wanted:\n%r" % (what, got, want))


def run(args):
    p = subprocess.run([VORL] + args, capture_output=True, timeout=300)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


PATTERNS = """// description: eax cleared, then a return
// tags: idiom
digraph return_zero {
zero [cond="opcode is xor and arg1 is eax and arg2 is eax", getid=zero]
ret [cond="opcode is ret", getid=ret]
zero -> ret [childnumber=1]
}
// description: a counted loop's step and its branch back
digraph loop_back {
step [cond="opcode is add", getid=step]
jump [cond="opcode is jne", getid=jump]
step -> jump [childnumber=1]
jump -> step [childnumber=2]
}
"""


def graph(name, functions=1):
    """Functions with a loop, then a return of 0."""
    nodes, edges = [], []
    for k in range(functions):
        base = 0x10 + 0x100 * k
        n = lambda a, inst, op, extra="": ('"0x%x" [inst="%s", address=0x%x, opcode=%s%s, function=f%d, offset=0x%x]'
                                           % (a, inst, a, op, extra, k, a - base))
        nodes += [
            n(base, "push rbp", "push", ", arg1=rbp"),
            n(base + 1, "add ecx, 1", "add", ", arg1=ecx, arg2=1"),
            n(base + 4, "jne 0x%x" % (base + 1), "jne", ", arg1=0x%x" % (base + 1)),
            n(base + 6, "xor eax, eax", "xor", ", arg1=eax, arg2=eax"),
            n(base + 8, "ret", "ret")]
        e = lambda a, b, c: '"0x%x" -> "0x%x" [childnumber=%d]' % (base + a, base + b, c)
        edges += [e(0, 1, 1), e(1, 4, 1), e(4, 6, 1), e(4, 1, 2), e(6, 8, 1)]
    return "\n".join(["digraph %s {" % name] + nodes + edges + ["}", ""])


class Page(html.parser.HTMLParser):
    """Summary rows, the pictures per pattern and their fills."""

    def __init__(self):
        super().__init__()
        self.stack = []
        self.summary_rows = 0
        self.in_summary = False
        self.pattern = None
        self.pictures = {}
        self.fills = set()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table" and a.get("id") == "summary-table":
            self.in_summary = True
        if tag == "tr" and self.in_summary and "tbody" in self.stack:
            self.summary_rows += 1
        if tag == "div" and a.get("class") == "match":
            self.pattern = a.get("data-pattern")
        if tag == "svg" and self.pattern is not None:
            self.pictures[self.pattern] = self.pictures.get(self.pattern, 0) + 1
        if "fill" in a:
            self.fills.add(a["fill"])
        if tag not in ("meta", "br", "img", "input", "link"):
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        a = dict(attrs)
        if "fill" in a:
            self.fills.add(a["fill"])

    def handle_endtag(self, tag):
        if tag in self.stack:
            while self.stack and self.stack.pop() != tag:
                pass
        if tag == "table":
            self.in_summary = False


def chromium_console(report, profile):
    """The page's console lines in headless chromium, or None without it."""
    if shutil.which("chromium") is None:
        return None
    args = ["timeout", "120", "chromium", "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0", "--dump-dom", "file://" + report]
    if os.geteuid() == 0:
        args.insert(3, "--no-sandbox")
    p = subprocess.run(args, capture_output=True, timeout=180)
    log = p.stderr.decode("utf-8", "replace")
    dom = p.stdout.decode("utf-8", "replace")
    return p.returncode, [l for l in log.split("\n") if ":CONSOLE" in l or "Uncaught" in l], \
        'id="summary-table"' in dom


def main():
    tmp = tempfile.mkdtemp(prefix="vorl-scan-report-test-")
    try:
        os.chdir(tmp)
        write("p.vorlp", PATTERNS)
        targets = []
        for i in range(12):
            targets.append("t%02d.vorlcfg" % i)
            write(targets[-1], graph("t%02d" % i))
        targets.insert(3, "gone.vorlcfg")

        # --- the report of a parallel scan: the first 2 pictures per pattern, in target order
        status, out, err = run(["scan", "-j", "8", "-f", "ndjson", "--html", "r.html", "--show", "pics",
                                "--pictures", "2", "-p", "p.vorlp"] + targets)
        check("status (a target is missing)", status, 1)
        check("stdout still has the records", out.count('"type":"target"'), len(targets))
        with open("r.html", encoding="utf-8") as f:
            text = f.read()
        page = Page()
        page.feed(text)
        page.close()
        check("one summary row per target", page.summary_rows, len(targets))
        check("pictures per pattern", page.pictures, {"return_zero": 2, "loop_back": 2})
        check("matched rows filled", HIGHLIGHT in page.fills, True)
        check("self-contained: nothing fetched", any(s in text for s in ('src="http', "href=\"http", "<link")),
              False)
        check("descriptions in the report", "a counted loop&#39;s step" in text or "a counted loop's step" in text,
              True)
        check("picture files: the first two targets' matches",
              sorted(os.listdir("pics")),
              ["0001-t00.vorlcfg-loop_back-1.svg", "0001-t00.vorlcfg-return_zero-1.svg",
               "0002-t01.vorlcfg-loop_back-1.svg", "0002-t01.vorlcfg-return_zero-1.svg"])
        with open("pics/0001-t00.vorlcfg-loop_back-1.svg", encoding="utf-8") as f:
            svg = f.read()
        check("picture file is SVG with the highlight", ("<svg" in svg, HIGHLIGHT in svg), (True, True))
        check("picture shows the bound names", ("step (loop_back)" in svg, "jump (loop_back)" in svg), (True, True))

        # --- the same with one thread: the same pictures (by name) in the report
        status, out, err = run(["scan", "-j", "1", "--html", "r1.html", "--pictures", "2", "-p", "p.vorlp"] +
                               targets)
        page1 = Page()
        with open("r1.html", encoding="utf-8") as f:
            page1.feed(f.read())
        check("-j 1 report", (page1.summary_rows, page1.pictures), (page.summary_rows, page.pictures))

        # --- one target of many matches: its spare threads draw the
        # pictures, and the report is the same as with one thread
        write("many.vorlcfg", graph("many", functions=6))
        pages = []
        for j in ("4", "1"):
            shutil.rmtree("pics", ignore_errors=True)
            status, out, err = run(["scan", "-j", j, "--html", "m.html", "--show", "pics", "--pictures", "4",
                                    "-p", "p.vorlp", "many.vorlcfg"])
            with open("m.html", encoding="utf-8") as f:
                pages.append(re.sub(r"[0-9]+\.[0-9]{3}", "T", f.read()))
            check("many matches -j%s: status, files" % j, (status, len(os.listdir("pics"))), (0, 8))
        check("the report of -j 4 equals that of -j 1 (but the times)", pages[0], pages[1])
        page = Page()
        page.feed(pages[0])
        check("many matches: pictures", page.pictures, {"return_zero": 4, "loop_back": 4})

        # --- --pictures 0: a report without pictures; --show alone writes only files
        status, out, err = run(["scan", "--html", "r0.html", "--pictures", "0", "-p", "p.vorlp", "t00.vorlcfg"])
        page0 = Page()
        with open("r0.html", encoding="utf-8") as f:
            page0.feed(f.read())
        check("--pictures 0", (status, page0.summary_rows, page0.pictures), (0, 1, {}))
        status, out, err = run(["scan", "-q", "--show", "only/pics", "--pictures", "3", "-p", "p.vorlp"] +
                               targets[:5])
        check("--show alone makes the directory and writes 3 per pattern", (status, len(os.listdir("only/pics"))),
              (1, 6))

        # --- bad values and places
        for args, line in [
                (["--pictures", "-1"], "vorl scan: --pictures wants a number from 0 to 1000000, not '-1'"),
                (["--html="], "vorl scan: empty --html path"),
                (["--show", ""], "vorl scan: empty --show directory")]:
            status, out, err = run(["scan", "-p", "p.vorlp"] + args + ["t00.vorlcfg"])
            check("bad %s" % args, (status, err.split("\n")[0]), (2, line))
        write("afile", "x")
        status, out, err = run(["scan", "--show", "afile", "-p", "p.vorlp", "t00.vorlcfg"])
        check("--show on a file", (status, out, err.startswith("vorl scan: afile: cannot make the picture directory")),
              (1, "", True))
        status, out, err = run(["scan", "--html", "no/such/dir/r.html", "-p", "p.vorlp", "t00.vorlcfg"])
        check("--html where it cannot be written", (status, out, err.strip()),
              (1, "", "vorl scan: no/such/dir/r.html: No such file or directory"))

        # --- the browser loads it without a console message
        seen = chromium_console(os.path.abspath("r.html"), os.path.abspath("profile"))
        if seen is None:
            print("chromium is not installed (Debian package chromium); browser check skipped")
        else:
            check("chromium: status, console, summary table", seen, (0, [], True))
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
