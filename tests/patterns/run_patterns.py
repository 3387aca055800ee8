#!/usr/bin/env python3
"""Checks the pattern library of patterns/ on programs compiled here.

Usage:
       run_patterns.py prepare WORK VORL_CFG VORL_MATCH
       run_patterns.py MODE WORK
       run_patterns.py MODE VORL_CFG VORL_MATCH      (both steps, in a temporary WORK)

MODE
  positive  every pattern of expected-positive.txt matches its program inside
            the named function (every getid address of the match lies in the
            function's symbol range)
  clean     the number of matches of every pattern on the clean programs (and
            on /usr/bin/ls when the machine has it) equals the pinned number of
            clean-counts.txt
  api       the same two checks for the patterns that name API functions
            (expected-api.txt, clean-counts-api.txt); they need the symbol
            names that vorl-cfg appends to call instructions, and the check is
            skipped (exit status 77) while the graphs carry none
  table     print the current counts of every pattern on every program, in the
            format of the clean-count tables, and the positive checks that fail

prepare compiles the programs of programs.txt (name, compiler, flags,
source) into WORK, converts them once, searches them with one vorl-match run
of all patterns and keeps the results in WORK/state.json for the checks.

Exit status: 0 passed, 1 failed, 2 a tool is missing or broke (or a bad
command line), 77 skipped.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PATTERNS = os.path.join(ROOT, 'patterns')
SKIP = 77
COUNTS = '#counts'  # key of the per-pattern counts in a program's results
STATE = 'state.json'
LS = '/usr/bin/ls'

NM = {'gcc': 'nm', 'x86_64-w64-mingw32-gcc': 'x86_64-w64-mingw32-nm',
      'i686-w64-mingw32-gcc': 'i686-w64-mingw32-nm'}


def table_lines(name):
    """The non-blank, non-comment lines of a table file, split into words."""
    with open(os.path.join(HERE, name)) as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if line:
                yield line


def fail_tool(msg):
    print('ERROR: ' + msg)
    sys.exit(2)


def build(work, program):
    name, compiler, flags, source = program
    out = os.path.join(work, name + ('.exe' if 'mingw' in compiler else ''))
    cmd = [compiler] + flags.split(',') + ['-o', out, os.path.join(HERE, 'programs', source)]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        fail_tool('%s failed on %s:\n%s' % (compiler, source, r.stderr))
    return out


def function_ranges(binary, compiler):
    """Function name -> (start, end): from its symbol to the next symbol."""
    r = subprocess.run([NM[compiler], '-n', '--defined-only', binary], capture_output=True, text=True)
    if r.returncode != 0:
        fail_tool('nm failed on %s: %s' % (binary, r.stderr))
    syms = []
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in 'tT':
            syms.append((int(parts[0], 16), parts[2]))
    ranges = {}
    for i, (addr, sym) in enumerate(syms):
        end = next((a for a, _ in syms[i + 1:] if a > addr), addr + 0x10000)
        # i686 PE symbols carry the underscore of the C name.
        for key in {sym, sym[1:] if compiler.startswith('i686') and sym.startswith('_') else sym}:
            ranges.setdefault(key, (addr, end))
    return ranges


def parse_report(text):
    """Graph path -> {pattern: [match, ...]}; a match is its list of addresses,
    plus the per-pattern counts of the summary line under the key None."""
    files = {}
    current = None
    block = None
    for line in text.splitlines():
        m = re.match(r'^(\S+\.vorlcfg) - \d+ instructions$', line)
        if m:
            current = files.setdefault(m.group(1), {COUNTS: {}})
            block = None
            continue
        if current is None:
            continue
        m = re.match(r'^\d+ matches: (.*)$', line)
        if m:
            for item in m.group(1).split(', '):
                pm = re.match(r'^(\S+) \((\d+)\)$', item)
                current[COUNTS][pm.group(1)] = int(pm.group(2))
            continue
        m = re.match(r'^(\S+) - match \d+$', line)
        if m:
            block = []
            current.setdefault(m.group(1), []).append(block)
            continue
        m = re.match(r'^\S+: (0x[0-9a-f]+), ', line)
        if m and block is not None:
            block.append(int(m.group(1), 16))
            continue
        block = None
    return files


def prepare(work, cfg, match):
    """Builds the programs into WORK, converts them and searches them with all
    patterns; returns the state the checks read (also left in WORK)."""
    programs = [p for p in table_lines('programs.txt')]
    for p in programs:
        if len(p) != 4:
            fail_tool('programs.txt: bad line %s' % ' '.join(p))
        if not shutil.which(p[1]):
            fail_tool('%s is not installed (scripts/install-deps installs it)' % p[1])
    patterns = sorted(f for f in os.listdir(PATTERNS) if f.endswith('.vorlp'))
    names = [f[:-len('.vorlp')] for f in patterns]
    # A pattern file may hold several digraphs (shapes of one idiom, each with
    # its own name); the tables count per file.
    file_of = {}
    for f, n in zip(patterns, names):
        with open(os.path.join(PATTERNS, f)) as text:
            for line in text:
                m = re.match(r'^digraph (\S+) \{', line)
                if m:
                    file_of[m.group(1)] = n

    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        binaries = list(pool.map(lambda p: build(work, p), programs))
    inputs = list(binaries)
    has_ls = os.path.isfile(LS) and os.access(LS, os.R_OK)
    if has_ls:
        inputs.append(LS)
    graphs = os.path.join(work, 'graphs')
    os.mkdir(graphs)
    r = subprocess.run([cfg, '-q', '-o', graphs] + inputs, capture_output=True, text=True)
    if r.returncode != 0:
        fail_tool('vorl-cfg failed:\n' + r.stderr)
    graph_of = {p[0]: os.path.join(graphs, os.path.basename(b) + '.vorlcfg') for p, b in zip(programs, binaries)}
    if has_ls:
        graph_of['ls'] = os.path.join(graphs, 'ls.vorlcfg')

    cmd = [match, os.path.join(PATTERNS, patterns[0])]
    for p in patterns[1:]:
        cmd += ['-p', os.path.join(PATTERNS, p)]
    r = subprocess.run(cmd + sorted(graph_of.values()), capture_output=True, text=True)
    if r.returncode != 0 or r.stderr:
        fail_tool('vorl-match failed (status %d):\n%s' % (r.returncode, r.stderr))
    report = by_file(parse_report(r.stdout), file_of)
    state = {
        'programs': programs,
        'names': names,
        'has_ls': has_ls,
        'ls_sha256': sha256(LS) if has_ls else None,
        'names_imports': names_imports(graph_of[program_for(programs, 'winapi-w64')]),
        'results': {prog: report.get(path, {COUNTS: {}}) for prog, path in graph_of.items()},
        'ranges': {p[0]: function_ranges(b, p[1]) for p, b in zip(programs, binaries)},
    }
    with open(os.path.join(work, STATE), 'w') as f:
        json.dump(state, f)
    return state


def check(mode, state):
    programs, names, has_ls = state['programs'], state['names'], state['has_ls']
    results, ranges = state['results'], state['ranges']
    if mode == 'api' and not state['names_imports']:
        print('SKIP: vorl-cfg does not name import calls yet (no call instruction of winapi-w64 '
              'carries a <symbol>); the API patterns need those names')
        return SKIP
    api = {line[0] for line in table_lines('expected-api.txt')}
    unknown = api - set(names)
    if unknown:
        fail_tool('expected-api.txt names patterns that do not exist: ' + ', '.join(sorted(unknown)))
    failures = []
    if mode in ('positive', 'api', 'table'):
        table = 'expected-api.txt' if mode == 'api' else 'expected-positive.txt'
        failures += check_positive(table, results, ranges, names)
        if mode == 'table':
            failures += check_positive('expected-api.txt', results, ranges, names)
    if mode in ('clean', 'api'):
        table = 'clean-counts-api.txt' if mode == 'api' else 'clean-counts.txt'
        wanted = sorted(api) if mode == 'api' else [n for n in names if n not in api]
        failures += check_clean(table, results, wanted, state)
    if mode == 'positive':
        covered = {line[0] for line in table_lines('expected-positive.txt')} | api
        missing = [n for n in names if n not in covered]
        if missing:
            failures.append('patterns without a positive test: ' + ', '.join(missing))
    if mode == 'table':
        print_table(programs, results, names, api, state)
    for f in failures:
        print('FAIL: ' + f)
    if not failures:
        print('OK: %s (%d patterns, %d programs%s)' % (mode, len(names), len(programs),
                                                      ', /usr/bin/ls' if has_ls else ', no /usr/bin/ls'))
    return 1 if failures else 0


def by_file(report, file_of):
    """The report with the digraph names replaced by their files' names."""
    out = {}
    for path, per_graph in report.items():
        merged = {COUNTS: {}}
        for graph, counts in per_graph[COUNTS].items():
            name = file_of.get(graph, graph)
            merged[COUNTS][name] = merged[COUNTS].get(name, 0) + counts
        for graph, found in per_graph.items():
            if graph != COUNTS:
                merged.setdefault(file_of.get(graph, graph), []).extend(found)
        out[path] = merged
    return out


def program_for(programs, name):
    if not any(p[0] == name for p in programs):
        fail_tool('programs.txt has no program %s' % name)
    return name


def names_imports(graph):
    with open(graph) as f:
        return any(re.search(r'inst="call [^"]*<', line) for line in f)


def check_positive(table, results, ranges, names):
    failures = []
    for line in table_lines(table):
        if len(line) != 3:
            failures.append('%s: bad line %s' % (table, ' '.join(line)))
            continue
        pattern, prog, func = line
        if pattern not in names:
            failures.append('%s: no pattern %s' % (table, pattern))
            continue
        if prog not in results or func not in ranges.get(prog, {}):
            failures.append('%s: no program %s or no function %s in it' % (table, prog, func))
            continue
        lo, hi = ranges[prog][func]
        found = results[prog].get(pattern, [])
        inside = [m for m in found if m and all(lo <= a < hi for a in m)]
        if not inside:
            where = sorted({hex(m[0]) for m in found if m})[:8]
            failures.append('%s does not match %s in %s [%#x, %#x) (%d matches elsewhere%s)' % (
                pattern, prog, func, lo, hi, len(found), ': ' + ' '.join(where) if where else ''))
    return failures


def sha256(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def count_columns(table):
    """The pinned ls (its SHA-256, or None), the program columns, the rows."""
    lines = list(table_lines(table))
    ls_hash = None
    if lines and lines[0][0] == 'ls-sha256' and len(lines[0]) == 2:
        ls_hash = lines.pop(0)[1]
    if not lines or lines[0][0] != 'pattern':
        fail_tool('%s: the first line must name the columns: pattern PROGRAM...' % table)
    return ls_hash, lines[0][1:], lines[1:]


def check_clean(table, results, wanted, state):
    failures = []
    ls_hash, columns, rows = count_columns(table)
    has_ls = state['has_ls']
    if has_ls and ls_hash and state['ls_sha256'] != ls_hash:
        # Another system's ls: its counts say nothing about a change here.
        print('NOTE: %s is not the one whose counts %s pins; its column is not checked' % (LS, table))
        has_ls = False
    seen = set()
    for row in rows:
        pattern, counts = row[0], row[1:]
        seen.add(pattern)
        if pattern not in wanted:
            failures.append('%s: %s is not a pattern of this table' % (table, pattern))
            continue
        if len(counts) != len(columns):
            failures.append('%s: %s has %d counts for %d programs' % (table, pattern, len(counts), len(columns)))
            continue
        for prog, want in zip(columns, counts):
            if prog == 'ls' and not has_ls:
                continue
            if prog not in results:
                failures.append('%s: no program %s' % (table, prog))
                continue
            got = results[prog][COUNTS].get(pattern, 0)
            if got != int(want):
                failures.append('%s on %s: %d matches, pinned %s' % (pattern, prog, got, want))
    for pattern in wanted:
        if pattern not in seen:
            failures.append('%s: no counts pinned for %s' % (table, pattern))
    return failures


def print_table(programs, results, names, api, state):
    has_ls = state['has_ls']
    clean_cols = [p[0] for p in programs if p[0].startswith('clean')] + (['ls'] if has_ls else [])
    for title, group in (('clean-counts.txt', [n for n in names if n not in api]),
                         ('clean-counts-api.txt', sorted(api))):
        print('# ' + title)
        if has_ls:
            print('ls-sha256 ' + state['ls_sha256'])
        print('pattern ' + ' '.join(clean_cols))
        for n in group:
            print(n + ' ' + ' '.join(str(results[c][COUNTS].get(n, 0)) for c in clean_cols))
    print('# all programs')
    cols = [p[0] for p in programs]
    print('pattern ' + ' '.join(cols))
    for n in names:
        print(n + ' ' + ' '.join(str(results[c][COUNTS].get(n, 0)) for c in cols))


def main(argv):
    modes = ('positive', 'clean', 'api', 'table')
    if len(argv) == 5 and argv[1] == 'prepare':
        prepare(os.path.abspath(argv[2]), os.path.abspath(argv[3]), os.path.abspath(argv[4]))
        return 0
    if len(argv) == 3 and argv[1] in modes:
        path = os.path.join(argv[2], STATE)
        if not os.path.isfile(path):
            fail_tool('%s is missing: run "run_patterns.py prepare %s VORL_CFG VORL_MATCH" first' % (path, argv[2]))
        with open(path) as f:
            return check(argv[1], json.load(f))
    if len(argv) == 4 and argv[1] in modes:
        work = tempfile.mkdtemp(prefix='vorl-patterns-')
        try:
            return check(argv[1], prepare(work, os.path.abspath(argv[2]), os.path.abspath(argv[3])))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(__doc__.strip().split('\n\n')[1], file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
