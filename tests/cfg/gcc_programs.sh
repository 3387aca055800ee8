#!/usr/bin/env bash
# End-to-end checks of vorl-cfg on small C programs compiled here with gcc.
#
# Usage: gcc_programs.sh convert VORL_CFG DATA_DIR
#        gcc_programs.sh match   VORL_CFG DATA_DIR VORL_MATCH
#
# convert: the graphs hold the instructions objdump lists, at the same
# addresses (all of them in the programs' own functions, at least 95 % in
# the whole binary); the command line's outputs, messages and statuses.
# match: vorl-match reads the graphs without a word and finds the loop's
# back edge, the stack-protector check, the jump-table dispatch and the call
# chain exactly where objdump shows them, and nowhere else.
set -u
mode=$1
cfg=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
data=$(cd "$3" && pwd)
match=${4:-}
[ -n "$match" ] && match=$(cd "$(dirname "$match")" && pwd)/$(basename "$match")
tmp=$(mktemp -d)
trap 'chmod -R u+rwx "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
cd "$tmp" || exit 2
fail=0

check() {  # check WHAT GOT WANT
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n--- got:\n%s\n--- wanted:\n%s\n' "$1" "$2" "$3"
    fail=1
  fi
}

# Programs, their gcc flags, and the functions of their own.
programs="loop switch canary calls"
flags_loop="-O1 -fno-stack-protector"
flags_switch="-O1 -fno-stack-protector"
flags_canary="-O1 -fstack-protector-all"
flags_calls="-O1 -fno-stack-protector"
funcs_loop="sum_scaled main"
funcs_switch="dispatch main"
funcs_canary="copy_and_sum main"
funcs_calls="leaf middle outer main"
for p in $programs; do
  flags=flags_$p
  gcc ${!flags} -o "$p" "$data/$p.c" || { echo "gcc failed on $p.c"; exit 1; }
  objdump -d --no-show-raw-insn -M intel "$p" > "$p.lst" || exit 1
done

# Instruction addresses of a listing (all, or of one function) and of a graph.
listing_addresses() {  # FILE [FUNCTION]
  if [ $# -eq 2 ]; then
    awk -v f="<$2>:" '$2 == f { on = 1; next } on && /^$/ { on = 0 } on' "$1"
  else
    cat "$1"
  fi | sed -n 's/^ *\([0-9a-f][0-9a-f]*\):\t.*/0x\1/p' | sort
}
graph_addresses() { sed -n 's/^"\(0x[0-9a-f]*\)" \[.*/\1/p' "$1" | sort; }
# The address of the first listing line of FUNCTION that matches REGEX.
listing_line() {  # FILE FUNCTION REGEX
  awk -v f="<$2>:" -v re="$3" '$2 == f { on = 1; next } on && /^$/ { on = 0 }
    on && $0 ~ re { sub(":", "", $1); print "0x" $1; exit }' "$1"
}
# The address of the instruction after the one at ADDRESS.
listing_next() {  # FILE ADDRESS
  awk -v a="${2#0x}:" 'found && $1 ~ /^[0-9a-f]+:$/ { sub(":", "", $1); print "0x" $1; exit }
    $1 == a { found = 1 }' "$1"
}

if [ "$mode" = convert ]; then
  mkdir out
  got=$("$cfg" -v -o out $programs 2>&1); status=$?
  want=""
  for p in $programs; do
    g=out/$p.vorlcfg
    nodes=$(grep -c '^"0x[0-9a-f]*" \[' "$g")
    edges=$(grep -c '^"0x[0-9a-f]*" -> "0x[0-9a-f]*" \[childnumber=[12]\]$' "$g")
    want+="$p: $nodes instructions, $edges edges -> out/$p.vorlcfg"$'\n'
    check "$p: trailing count comment" "$(tail -n 1 "$g")" "// $nodes nodes, $edges edges"
    check "$p: digraph line" "$(grep -n '^digraph' "$g")" "3:digraph $p {"
    # Every node statement comes before the first edge statement.
    last_node=$(grep -n '^"0x[0-9a-f]*" \[' "$g" | tail -n 1 | cut -d: -f1)
    first_edge=$(grep -n ' -> ' "$g" | head -n 1 | cut -d: -f1)
    check "$p: nodes before edges" "$((last_node < first_edge))" 1

    listing_addresses "$p.lst" > obj.txt
    graph_addresses "$g" > ours.txt
    total=$(wc -l < obj.txt)
    common=$(comm -12 obj.txt ours.txt | wc -l)
    extra=$(comm -13 obj.txt ours.txt | wc -l)
    check "$p: at least 95 % of objdump's $total instructions" "$((common * 100 >= total * 95))" 1
    check "$p: at most 5 % of the nodes unknown to objdump" "$((extra * 100 <= (common + extra) * 5))" 1
    for f in $(eval echo \$funcs_$p); do
      listing_addresses "$p.lst" "$f" > fobj.txt
      check "$p: $f has instructions" "$(test -s fobj.txt && echo yes)" yes
      check "$p: every instruction of $f" "$(comm -23 fobj.txt ours.txt)" ""
    done
  done
  check "-v lines" "$got" "${want%$'\n'}"
  check "-v status" "$status" 0

  # Standard output carries the same graph as the file.
  "$cfg" -o - loop > stdout.vorlcfg
  check "-o - writes the file's graph" "$(cmp stdout.vorlcfg out/loop.vorlcfg && echo same)" same
  check "-o - leaves no file" "$(ls *.vorlcfg)" "stdout.vorlcfg"

  # -r: the binaries under a directory, not its other files nor the
  # directories behind symbolic links; -q keeps the warnings quiet.
  mkdir -p tree/a tree/b/deep emptydir rout
  cp loop tree/a/; cp calls tree/b/deep/; echo "not a binary" > tree/notes.txt
  ln -s .. tree/b/up
  got=$("$cfg" -r -o rout tree 2>&1); status=$?
  check "-r messages" "$got" ""
  check "-r status" "$status" 0
  check "-r outputs" "$(cd rout && ls)" $'calls.vorlcfg\nloop.vorlcfg'
  check "-r graph" "$(cmp rout/loop.vorlcfg out/loop.vorlcfg && echo same)" same
  cp switch tree/b/loop
  got=$("$cfg" -r -o rout tree 2>&1); status=$?
  check "-r same name twice" "$got" \
    "vorl-cfg: tree/b/loop: not converted: rout/loop.vorlcfg already holds the graph of tree/a/loop"
  check "-r same name twice: status" "$status" 1
  check "-r: the first graph stays" "$(cmp rout/loop.vorlcfg out/loop.vorlcfg && echo same)" same

  # A file the user may not read. root reads everything, so the check runs
  # as nobody there, with a copy of the program that nobody can reach.
  cp loop secret; chmod 000 secret
  run=("$cfg")
  if [ "$(id -u)" = 0 ]; then
    chmod 755 "$tmp"
    cp "$cfg" vorl-cfg-copy
    run=(setpriv --reuid=65534 --regid=65534 --clear-groups ./vorl-cfg-copy)
  fi
  got=$("${run[@]}" -o rout secret 2>&1); status=$?
  check "unreadable file" "$got" "vorl-cfg: secret: cannot open: Permission denied"
  check "unreadable file: status" "$status" 1

  # Command lines: arguments | standard error | status.
  try="Try 'vorl-cfg -h' for the options."
  while IFS='|' read -r args err status_want; do
    got=$(eval "\"\$cfg\" $args" 2>&1 >/dev/null); status=$?
    err=${err//\\n/$'\n'}
    check "vorl-cfg $args" "$got" "$err"
    check "vorl-cfg $args: status" "$status" "$status_want"
  done <<EOF_TABLE
|vorl-cfg: no binary given\n$try|2
--bogus loop|vorl-cfg: unknown option --bogus\n$try|2
loop -o|vorl-cfg: -o needs a directory (or - for standard output)\n$try|2
-o - loop calls|vorl-cfg: -o - writes one graph, but 2 binaries were given\n$try|2
-r -o - tree|vorl-cfg: -o - writes one graph, but 3 binaries were given\n$try|2
-o nodir loop|vorl-cfg: loop: cannot write nodir/loop.vorlcfg: No such file or directory|1
-r emptydir|vorl-cfg: emptydir: warning: no ELF or PE file found|0
-q -r emptydir||0
-q -o rout loop tree|vorl-cfg: tree: is a directory (-r converts the binaries in it)|1
-o rout -- -v|vorl-cfg: -v: cannot open: No such file or directory|1
-x loop|vorl-cfg: unknown option -x\n$try|2
-qx loop|vorl-cfg: unknown option -x\n$try|2
--verbose=yes loop|vorl-cfg: --verbose takes no value\n$try|2
loop --output|vorl-cfg: --output needs a directory (or - for standard output)\n$try|2
-qco rout loop||0
-q --output=rout2 nodir/x|vorl-cfg: nodir/x: cannot open: No such file or directory|1
EOF_TABLE
  check "combined short options: the graph has callee edges" \
    "$(grep -c 'callee of a direct call' rout/loop.vorlcfg)" 1
  check "failed runs leave no partial graph" "$(ls rout | grep -c part)" 0

  # A program followed by a gigabyte of zeros (a sparse file) costs what
  # its code costs: the file is mapped, never read whole.
  cp loop big && truncate -s 1G big
  peak=$(python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$cfg" -o - big) || fail=1
  check "1 GB file: graph of the program" "$("$cfg" -o - big | diff - <("$cfg" -o - loop | sed 's/ of loop / of big /; s/^digraph loop /digraph big /'))" ""
  [ "${peak:-0}" -lt 100000 ] || check "1 GB file: peak resident KB below 100000" "$peak" "< 100000"
  rm -f big
  exit $fail
fi

# match: one pattern against every graph, counts in quiet mode; then the
# matched nodes of the program where it belongs.
[ -x "$match" ] || { echo "no vorl-match at $match"; exit 1; }
mkdir plain callees
"$cfg" -o plain $programs || exit 1
"$cfg" -c -o callees $programs || exit 1
for pattern in back_edge canary_check jump_table call_chain; do
  for dir in plain callees; do
    for p in $programs; do
      got=$("$match" -q -sa "$data/$pattern.vorlp" "$dir/$p.vorlcfg" 2> err.txt)
      check "$pattern in $dir/$p: no diagnostics" "$(cat err.txt)" ""
      n=$(grep -c '^"0x[0-9a-f]*" \[' "$dir/$p.vorlcfg")
      case "$pattern:$dir:$p" in
        back_edge:*:loop | back_edge:*:canary) want=" - $pattern (1)" ;;
        canary_check:*:canary) want=" - $pattern (2)" ;;
        jump_table:*:switch) want=" - $pattern (1)" ;;
        call_chain:callees:calls) want=" - $pattern (1)" ;;
        *) want="" ;;
      esac
      check "$pattern in $dir/$p" "$got" "$dir/$p.vorlcfg ($n)$want"
    done
  done
done

# Where the matches are: the listing says which instructions they must be.
matched() { "$match" "$data/$1.vorlp" "$2" | grep -E '^[a-z_]+: 0x'; }
inst_of() { sed -n "s/^\"$2\" \[inst=\"\([^\"]*\)\".*/\1/p" "$1"; }
head=$(listing_line loop.lst sum_scaled 'QWORD PTR \[rax\]')
back=$(listing_line loop.lst sum_scaled 'jne ')
check "loop back edge" "$(matched back_edge plain/loop.vorlcfg)" \
  "back: $back, $(inst_of plain/loop.vorlcfg "$back")
head: $head, $(inst_of plain/loop.vorlcfg "$head")"
want=""
for f in copy_and_sum main; do
  c=$(listing_line canary.lst "$f" 'sub +r[a-z]+,QWORD PTR fs:0x28')
  b=$(listing_next canary.lst "$c")
  k=$(listing_line canary.lst "$f" 'call .*__stack_chk_fail')
  want+="branch: $b, $(inst_of plain/canary.vorlcfg "$b")"$'\n'
  want+="check: $c, $(inst_of plain/canary.vorlcfg "$c")"$'\n'
  want+="fail_call: $k, $(inst_of plain/canary.vorlcfg "$k")"$'\n'
done
check "canary checks" "$(matched canary_check plain/canary.vorlcfg)" "${want%$'\n'}"
d=$(listing_line switch.lst dispatch 'jmp +rax')
check "jump-table dispatch" "$(matched jump_table plain/switch.vorlcfg | grep '^dispatch')" \
  "dispatch: $d, jmp rax"
caller=$(listing_line calls.lst main 'call ')
callee=$(listing_line calls.lst outer 'call ')
check "call chain" "$(matched call_chain callees/calls.vorlcfg)" \
  "callee: $callee, $(inst_of callees/calls.vorlcfg "$callee")
caller: $caller, $(inst_of callees/calls.vorlcfg "$caller")"
exit $fail
