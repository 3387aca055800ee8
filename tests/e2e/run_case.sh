#!/usr/bin/env bash
# Runs one end-to-end case file against a built program and compares its
# standard output, standard error and exit status byte for byte.
#
# Usage: run_case.sh PROGRAM CASE_FILE
#
# A case file is plain text in sections, each opened by a line that begins
# with "--- ":
#   args: ...            the first line: the program's arguments, as shell words
#   --- file NAME        a fixture file written into the case's work directory
#   --- setup            shell commands run in the work directory before the program
#   --- stdin            text fed to standard input (default: empty)
#   --- stdout           the expected standard output
#   --- stderr           the expected standard error
#   --- status           the expected exit status (default 0)
#   --- filter           shell commands that standard output and standard error
#                        are each piped through before the comparison (for
#                        reports whose order or numbers vary from run to run)
# Lines before the args line that begin with '#' are comments. Every section's
# text is its lines, each ended by a line feed; an absent stdout or stderr
# section expects nothing on that stream. In args, setup, filter and
# expectations, @WORK@ stands for the work directory, @PROG@ for the program
# and @DATA@ for the shared fixtures in tests/e2e/data.
set -u
prog=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_file=$2
data=$(cd "$(dirname "$case_file")/../data" 2>/dev/null && pwd)
tmp=$(mktemp -d)
trap 'chmod -R u+rwx "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/work" "$tmp/exp"
: > "$tmp/exp/stdout"; : > "$tmp/exp/stderr"; : > "$tmp/exp/stdin"
echo 0 > "$tmp/exp/status"

LC_ALL=C awk -v dir="$tmp" '
  BEGIN { out = "" }
  /^args: / && out == "" && !seen_args { print substr($0, 7) > (dir "/exp/args"); seen_args = 1; next }
  /^args:$/ && out == "" && !seen_args { printf "" > (dir "/exp/args"); seen_args = 1; next }
  /^--- / {
    if (out != "") close(out)
    split(substr($0, 5), w, " ")
    if (w[1] == "file") {
      name = substr($0, 10)
      n = split(name, parts, "/")
      path = dir "/work"
      for (i = 1; i < n; i++) { path = path "/" parts[i]; system("mkdir -p \"" path "\"") }
      out = dir "/work/" name
    } else {
      out = dir "/exp/" w[1]
    }
    printf "" > out
    next
  }
  out != "" { print > out; next }
' "$case_file"

work="$tmp/work"
subst() { sed -e "s|@WORK@|$work|g" -e "s|@PROG@|$prog|g" -e "s|@DATA@|$data|g" "$1"; }
args=$(subst "$tmp/exp/args" 2>/dev/null || true)
for s in stdout stderr status; do subst "$tmp/exp/$s" > "$tmp/exp/$s.x"; done

cd "$work" || exit 2
if [ -f "$tmp/exp/setup" ]; then
  subst "$tmp/exp/setup" > "$tmp/setup.sh"
  bash "$tmp/setup.sh" || { echo "setup failed in $case_file"; exit 1; }
fi
eval "set -- $args"
"$prog" "$@" < "$tmp/exp/stdin" > "$tmp/got.stdout" 2> "$tmp/got.stderr"
status=$?
if [ -f "$tmp/exp/filter" ]; then
  subst "$tmp/exp/filter" > "$tmp/filter.sh"
  for s in stdout stderr; do
    bash "$tmp/filter.sh" < "$tmp/got.$s" > "$tmp/got.$s.f"; mv "$tmp/got.$s.f" "$tmp/got.$s"
  done
fi

fail=0
if ! cmp -s "$tmp/got.stdout" "$tmp/exp/stdout.x"; then
  echo "stdout differs in $case_file:"; diff "$tmp/exp/stdout.x" "$tmp/got.stdout" | head -40; fail=1
fi
if ! cmp -s "$tmp/got.stderr" "$tmp/exp/stderr.x"; then
  echo "stderr differs in $case_file:"; diff "$tmp/exp/stderr.x" "$tmp/got.stderr" | head -40; fail=1
fi
want=$(tr -d '[:space:]' < "$tmp/exp/status.x")
if [ "$status" != "$want" ]; then
  echo "status $status, expected $want in $case_file"; fail=1
fi
exit $fail
