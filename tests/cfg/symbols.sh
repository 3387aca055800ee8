#!/usr/bin/env bash
# vorl-cfg's names on programs compiled here: functions and offsets of every
# instruction, named direct targets, PLT and GOT calls (gcc), import table
# calls and thunks (MinGW-w64, 64 and 32 bits), sub_ functions of a stripped
# program, and malformed tables that lose their names with a warning.
#
# Usage: symbols.sh VORL_CFG VORL_MATCH DATA_DIR
set -u
cfg=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
match=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
data=$(cd "$3" && pwd)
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
node() { grep "^\"$2\" \[" "$1"; }  # GRAPH ADDRESS: the node statement

# --- ELF: own functions, PLT calls, GOT calls.
gcc -O1 -o names "$data/names.c" || exit 1
gcc -O1 -fno-plt -o noplt "$data/names.c" || exit 1
gcc -m32 -O1 -o names32 "$data/names.c" || exit 1
"$cfg" -o . names noplt names32 || exit 1
for p in names noplt names32; do
  check "$p: every node has a function" "$(grep '^"0x[0-9a-f]*" \[' $p.vorlcfg | grep -vc ', function=.*, offset=0x[0-9a-f]*\]$')" 0
  # Every instruction of a sized function symbol is in that function, at
  # its offset.
  while read -r start size kind name; do
    s=$((16#$start)) n=$((16#$size))
    want="" got=""
    for a in $(sed -n 's/^"\(0x[0-9a-f]*\)" \[.*/\1/p' $p.vorlcfg); do
      (( a >= s && a < s + n )) || continue
      want+="$a $name $(printf '0x%x' $((a - s)))"$'\n'
      got+="$a $(node $p.vorlcfg $a | sed -n 's/.*, function=\([^,]*\), offset=\(0x[0-9a-f]*\)\]$/\1 \2/p')"$'\n'
    done
    check "$p: instructions of $name" "$got" "$want"
  done < <(nm -S $p | awk '$3 ~ /^[tT]$/ && ($4 == "helper" || $4 == "exported" || $4 == "main")')
  # Direct calls and jumps of the program's functions name their targets as
  # objdump does.
  for f in exported main; do
    want=$(objdump -d --no-show-raw-insn -M intel $p | awk -v f="<$f>:" '$2 == f { on = 1; next }
      on && /^$/ { on = 0 } on && /\t(call|j[a-z]+) +[0-9a-f]+ </ { sub(":", "", $1);
      print "0x" $1, $(NF-1), $NF }')
    got=""
    for a in $(echo "$want" | awk '{print $1}'); do
      got+="$a $(node $p.vorlcfg $a | sed -n 's/^[^[]*\[inst="[a-z]* 0x\([0-9a-f]*\) \(<[^>]*>\)".*/\1 \2/p')"$'\n'
    done
    [ -n "$want" ] || check "$p: objdump shows direct targets in $f" "none" "some"
    check "$p: named targets in $f" "${got%$'\n'}" "$want"
  done
done
# The lines where objdump shows the calls of the C library.
for fn in malloc puts free; do
  a=$(objdump -d --no-show-raw-insn -M intel names | awk -v f="<$fn@plt>" '/\tcall / && $NF == f { sub(":", "", $1); print "0x" $1 }')
  check "PLT call of $fn" "$(node names.vorlcfg $a | grep -c "inst=\"call 0x[0-9a-f]* <$fn@plt>\"")" 1
  check "PLT stub of $fn" "$(grep -c "\[inst=\"jmp qword ptr \[rip + 0x[0-9a-f]*\] <$fn@GOT>\", .*function=\"$fn@plt\", offset=0x0\]" names.vorlcfg)" 1
  a=$(objdump -d --no-show-raw-insn -M intel noplt | awk -v f="<$fn@GLIBC_2.2.5>" '/\tcall / && $NF == f { sub(":", "", $1); print "0x" $1 }')
  check "GOT call of $fn" "$(node noplt.vorlcfg $a | grep -c "inst=\"call qword ptr \[rip + 0x[0-9a-f]*\] <$fn@GOT>\", address=$a, opcode=call, arg1=\"qword ptr \[rip + 0x[0-9a-f]*\]\"")" 1
done
# i386 position-independent PLT entries jump through [ebx + offset], ebx
# holding the address of .got.plt.
for fn in malloc puts free; do
  a=$(objdump -d --no-show-raw-insn -M intel names32 | awk -v f="<$fn@plt>" '/\tcall / && $NF == f { sub(":", "", $1); print "0x" $1 }')
  check "i386 PLT call of $fn" "$(node names32.vorlcfg 0x${a#0x} | grep -c "inst=\"call 0x[0-9a-f]* <$fn@plt>\"")" 1
  check "i386 PLT stub of $fn" "$(grep -c "\[inst=\"jmp dword ptr \[ebx + 0x[0-9a-f]*\] <$fn@GOT>\", .*function=\"$fn@plt\", offset=0x0\]" names32.vorlcfg)" 1
done
# --plain writes the texts without names.
"$cfg" --plain -o - names > plain.vorlcfg
check "--plain: no names" "$(grep -c 'function=\|<' plain.vorlcfg)" 0
check "--plain: the same nodes" "$(grep -c '^"0x.*\[' plain.vorlcfg)" "$(grep -c '^"0x.*\[' names.vorlcfg)"

# --- Stripped: the directly called functions are sub_ functions at their starts.
strip -o stripped names
"$cfg" -o . stripped || exit 1
for f in helper exported; do
  a=$(nm names | awk -v f=$f '$3 == f { print $1 }' | sed 's/^0*//')
  check "stripped: $f starts sub_$a" "$(node stripped.vorlcfg 0x$a | sed 's/.*, function=//')" "sub_$a, offset=0x0]"
done
check "stripped: calls of helper name it" "$(grep -c "inst=\"call 0x[0-9a-f]* <sub_$(nm names | awk '$3 == "helper" { print $1 }' | sed 's/^0*//')>\"" stripped.vorlcfg)" 1

# --- PE: import table calls and thunks, 64 and 32 bits.
for cc in x86_64-w64-mingw32-gcc i686-w64-mingw32-gcc; do
  for p in win_direct win_thunk; do
    exe=$p-${cc%%-*}.exe
    $cc -O1 -o $exe "$data/$p.c" || { echo "$cc failed on $p.c"; exit 1; }
    "$cfg" -o . $exe || exit 1
    check "$exe: every node has a function" "$(grep '^"0x[0-9a-f]*" \[' $exe.vorlcfg | grep -vc ', function=.*, offset=0x[0-9a-f]*\]$')" 0
    for api in CreateFileW VirtualAlloc; do
      # The import's slot and thunk from the COFF symbols, and objdump's
      # calls through the one or to the other.
      syms=$(${cc%-gcc}-nm $exe)
      slot=$(awk -v a="$api" '$2 == "I" && ($3 == "__imp_" a || $3 ~ "^__imp__" a "@") { sub(/^0*/, "", $1); print $1 }' <<<"$syms")
      thunk=$(awk -v a="$api" '$2 == "T" && ($3 == a || $3 ~ "^_" a "@") { sub(/^0*/, "", $1); print $1 }' <<<"$syms")
      want=$(${cc%-gcc}-objdump -d --no-show-raw-insn $exe | awk -v s="$slot" -v t="${thunk:-none}" \
        '/\tcall / && ($(NF-1) == s || $NF == "*0x" s || $(NF-1) == t) { sub(":", "", $1); print "0x" $1 }')
      check "$exe: objdump shows a call of $api" "$(wc -w <<<"$want")" 1
      sed "s/API/$api/" "$data/api_call.vorlp" > api.vorlp
      got=$("$match" -nt api.vorlp $exe.vorlcfg | sed -n 's/^call: \(0x[0-9a-f]*\), .*/\1/p')
      check "$exe: the calls of $api" "$got" "$want"
      check "$exe: $api named as KERNEL32.dll!$api" \
        "$(node $exe.vorlcfg "$want" | grep -c "inst=\"call [^\"]* <KERNEL32.dll!$api>\"")" 1
      [ -n "$thunk" ] && check "$exe: the thunk of $api" \
        "$(node $exe.vorlcfg 0x$thunk | grep -c "inst=\"jmp [a-z]* ptr \[[^]]*\] <KERNEL32.dll!$api>\", .*function=\"KERNEL32.dll!$api\", offset=0x0\]")" 1
    done
  done
done

# --- Malformed tables: a warning, and the graph without those names.
python3 - <<'PY' || exit 1
import struct
def patch_elf(src, dst, what):
    b = bytearray(open(src, 'rb').read())
    shoff, = struct.unpack_from('<Q', b, 40)
    shnum, shstrndx = struct.unpack_from('<HH', b, 60)
    hdr = lambda i: shoff + 64 * i
    for i in range(shnum):
        typ, = struct.unpack_from('<I', b, hdr(i) + 4)
        link, = struct.unpack_from('<I', b, hdr(i) + 40)
        if what == 'strtab' and typ in (2, 11):       # names past the end of the string table
            struct.pack_into('<Q', b, hdr(link) + 32, 1)
        if what == 'relocs' and typ == 4:             # relocations naming no symbol
            off, size = struct.unpack_from('<QQ', b, hdr(i) + 24)
            for r in range(off, off + size, 24):
                info, = struct.unpack_from('<Q', b, r + 8)
                struct.pack_into('<Q', b, r + 8, (0xffffff << 32) | (info & 0xffffffff))
    open(dst, 'wb').write(b)
patch_elf('names', 'badnames', 'strtab')
patch_elf('names', 'badrelocs', 'relocs')
def patch_pe(src, dst, what):
    b = bytearray(open(src, 'rb').read())
    pe, = struct.unpack_from('<I', b, 0x3c)
    nsec, = struct.unpack_from('<H', b, pe + 6)
    optsize, = struct.unpack_from('<H', b, pe + 20)
    opt = pe + 24
    plus = struct.unpack_from('<H', b, opt)[0] == 0x20b
    dirs = opt + (112 if plus else 96)
    secs = [struct.unpack_from('<IIII', b, opt + optsize + 40 * i + 8) for i in range(nsec)]
    def off(rva):
        for vs, va, rs, ro in secs:
            if va <= rva < va + rs: return ro + rva - va
    imp, = struct.unpack_from('<I', b, dirs + 8)
    d = off(imp)
    n = 0
    while any(struct.unpack_from('<5I', b, d + 20 * n)): n += 1
    if what == 'dllname':     # every library name past the end of the file
        for k in range(n): struct.pack_into('<I', b, d + 20 * k + 12, 0x7ffffff0)
    if what == 'loop':        # every descriptor the first one, no terminator
        first = bytes(b[d:d + 20])
        k = 0
        while off(imp + 20 * (k + 1)) is not None and k < 4000:
            b[d + 20 * k:d + 20 * k + 20] = first; k += 1
    if what == 'names':       # function names past the end of the file
        for k in range(n):
            lookup, = struct.unpack_from('<I', b, d + 20 * k)
            t = off(lookup)
            while t is not None and struct.unpack_from('<Q' if plus else '<I', b, t)[0]:
                struct.pack_into('<Q' if plus else '<I', b, t, 0x7ffffff0); t += 8 if plus else 4
    open(dst, 'wb').write(b)
for w in ('dllname', 'loop', 'names'):
    patch_pe('win_direct-x86_64.exe', 'bad%s.exe' % w, w)
    patch_pe('win_direct-i686.exe', 'bad%s32.exe' % w, w)
PY
w="vorl-cfg: FILE: warning:"
while IFS='|' read -r file warning absent; do
  got=$("$cfg" -o . $file 2>&1); status=$?
  check "$file: status" "$status" 0
  warning=${warning//FILE/$file}
  check "$file: warnings" "$got" "${warning//\\n/$'\n'}"
  check "$file: every node has a function" "$(grep '^"0x[0-9a-f]*" \[' $file.vorlcfg | grep -vc ', function=.*, offset=0x[0-9a-f]*\]$')" 0
  check "$file: no $absent names" "$(grep -c "$absent" $file.vorlcfg)" 0
done <<EOF_TABLE
badnames|$w relocation table .rela.dyn: 5 relocations name no readable symbol; their slots are not named\n$w relocation table .rela.plt: 3 relocations name no readable symbol; their slots are not named\n$w symbol table .symtab: 10 function names lie outside its string table; those functions are not named|@GOT>
badrelocs|$w relocation table .rela.dyn: 5 relocations name no readable symbol; their slots are not named\n$w relocation table .rela.plt: 3 relocations name no readable symbol; their slots are not named|@plt>
baddllname.exe|$w import directory: 2 names lie outside the file; those imports are not named|<KERNEL32.dll!
baddllname32.exe|$w import directory: 2 names lie outside the file; those imports are not named|<KERNEL32.dll!
badloop.exe|$w import directory lists one address table more than once; it is read once\n$w import directory: 1 names lie outside the file; those imports are not named|<msvcrt.dll!
badnames.exe|$w import directory: 38 names lie outside the file; those imports are not named|<KERNEL32.dll!
EOF_TABLE
exit $fail
