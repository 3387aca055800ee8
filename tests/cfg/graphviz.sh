#!/usr/bin/env bash
# vorl-cfg --graphviz on programs compiled here (gcc 64 and 32 bits,
# MinGW-w64): every attribute value is quoted, Graphviz reads the graph
# (without a message, with the node and edge counts vorl-cfg gives) where
# it refuses the default form, a digraph name dot would misread is
# prefixed, and vorl-match finds the same matches in both forms.
#
# Usage: graphviz.sh VORL_CFG VORL_MATCH DATA_DIR PATTERN_DIR
set -u
cfg=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
match=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
data=$(cd "$3" && pwd)
patterns=$(cd "$4" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 2
fail=0
check() {  # check WHAT GOT WANT
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n--- got:\n%s\n--- wanted:\n%s\n' "$1" "$2" "$3"
    fail=1
  fi
}
if ! command -v dot > /dev/null || ! command -v gc > /dev/null; then
  echo "Graphviz is not installed (Debian package graphviz); skipped"
  exit 0
fi

# A name that starts with a digit: dot reads "digraph 7loop" as a number
# and a name.
gcc -O2 -o 7loop "$data/loop.c" || exit 1
gcc -O1 -o names "$data/names.c" || exit 1
gcc -m32 -O1 -o names32 "$data/names.c" || exit 1
programs="7loop names names32"
if command -v x86_64-w64-mingw32-gcc > /dev/null; then
  x86_64-w64-mingw32-gcc -O1 -o thunk.exe "$data/win_thunk.c" || exit 1
  programs+=" thunk.exe"
fi
mkdir plain dot
"$cfg" -q -o plain $programs || exit 1
"$cfg" -q --graphviz -o dot $programs || exit 1
set -- "$data"/*.vorlp "$patterns"/*.vorlp
first=$1
shift
more=()
for p in "$@"; do more+=(-p "$p"); done

for p in $programs; do
  g=${p%.exe}.vorlcfg
  [ "$p" = thunk.exe ] && g=thunk_exe.vorlcfg
  [ -f "dot/$g" ] || g=$p.vorlcfg
  # Every value in quotes: after each '=' of a node or edge statement.
  check "$p: unquoted values" "$(grep '^"' "dot/$g" | grep -c '=[^"]')" 0
  check "$p: only the quoting differs" "$(sed 's/="\([^"]*\)"/=\1/g' "dot/$g" | grep -v '^digraph')" \
    "$(sed 's/="\([^"]*\)"/=\1/g' "plain/$g" | grep -v '^digraph')"
  counts=$(tail -1 "dot/$g" | sed -n 's|^// \([0-9]*\) nodes, \([0-9]*\) edges$|\1 \2|p')
  read -r n e name <<< "$(gc -n -e "dot/$g" 2> gc.err)"
  check "$p: Graphviz reads it, same counts" "$n $e $(cat gc.err)" "$counts "
  # gc says so on standard error (its status stays 0).
  check "$p: the default form is not for Graphviz (else this test shows nothing)" \
    "$(gc -n -e "plain/$g" 2>&1 > /dev/null | grep -c 'syntax error')" 1
  "$match" -m "$first" "${more[@]}" "plain/$g" > plain.out 2>&1
  s1=$?
  "$match" -m "$first" "${more[@]}" "dot/$g" > dot.out 2>&1
  s2=$?
  check "$p: vorl-match finds matches" "$(grep -q ' - match ' plain.out && echo some)" some
  check "$p: same vorl-match output and status" "$(sed 's|dot/|plain/|g' dot.out) $s2" "$(cat plain.out) $s1"
done
check "digraph name dot can read" "$(grep '^digraph' dot/7loop.vorlcfg) / $(grep '^digraph' plain/7loop.vorlcfg)" \
  "digraph g_7loop { / digraph 7loop {"
# Laid out as a picture too, without a warning.
dot -Tsvg dot/7loop.vorlcfg > 7loop.svg 2> dot.err
check "dot -Tsvg" "$? $(cat dot.err) $(grep -c '<svg' 7loop.svg)" "0  1"
exit $fail
