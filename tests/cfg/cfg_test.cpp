// The extractor on binaries built in memory: what the format readers accept
// and refuse (with their exact reasons), how instructions are found and
// written, and that hostile input never breaks the readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cfg/binary_image.h"
#include "cfg/dot_writer.h"
#include "image_builder.h"
#include "cfg/discovery.h"
#include "cfg/instruction_text.h"
#include "cfg/instructions.h"

namespace {

// Folds both outcomes into one string that a single EXPECT_EQ can compare: the reader's reason
// when the file is refused, "(loaded)" when it is accepted.
std::string load_error(const Bytes& file) {
  BinaryImage image;
  std::string error;
  if (load_binary_image(file.data(), file.size(), &image, &error)) return "(loaded)";
  return error;
}

// The graph as older versions wrote it: texts without names.
GraphOptions plain() {
  GraphOptions options;
  options.symbols = false;
  return options;
}

// A file that does not load yields its reason behind "error: " in place of a graph, so a failed
// comparison prints why. The default is plain(), so a test that wants function names in the text
// has to pass GraphOptions() itself. The graph name goes through graph_name_for, which turns
// prog-1.exe into the prog_1_exe seen after "digraph".
std::string graph_text(const Bytes& file, const GraphOptions& options = plain()) {
  BinaryImage image;
  std::string error;
  if (!load_binary_image(file.data(), file.size(), &image, &error)) return "error: " + error;
  return written_graph_text(image, "prog-1.exe", graph_name_for("prog-1.exe"), options);
}

std::vector<uint64_t> addresses(const Bytes& file) {
  BinaryImage image;
  std::string error;
  // ASSERT_TRUE leaves a function with a bare return and so does not compile in one that returns a
  // vector; EXPECT_TRUE records the failure and carries on.
  EXPECT_TRUE(load_binary_image(file.data(), file.size(), &image, &error)) << error;
  Disassembler dis(image.arch);
  std::vector<uint64_t> out;
  // The order is kept as find_instructions delivers it, so comparing with an ascending list also
  // checks that instructions come out in address order.
  for (const Instruction& in : find_instructions(image, dis)) out.push_back(in.address);
  return out;
}

// x86-64 code at 0x1000 with a conditional jump, a call, a back jump,
// padding, an indirect jump and a run of zero bytes before a ret.
const Bytes kCode64 = {
    0x31, 0xc0,                    // 0x1000 xor eax, eax
    0x85, 0xff,                    // 0x1002 test edi, edi
    0x74, 0x05,                    // 0x1004 je 0x100b
    0xe8, 0x05, 0x00, 0x00, 0x00,  // 0x1006 call 0x1010
    0xeb, 0xf3,                    // 0x100b jmp 0x1000
    0x0f, 0x1f, 0x00,              // 0x100d nop dword ptr [rax]
    0xf3, 0x48, 0xab,              // 0x1010 rep stosq qword ptr [rdi], rax
    0xff, 0xe0,                    // 0x1013 jmp rax
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x1015 twelve zero bytes
    0xc3,                          // 0x1021 ret
};

// Compares the whole output byte for byte, once without and once with callee edges. The expected
// text is held in four parts because the second form differs in three places: the end of the
// header comment, one extra edge, and the edge count.
TEST(CfgGraph, WritesNodesThenEdgesInTheDialect) {
  ElfPlan plan;
  plan.code = kCode64;
  // There is no newline at the end, because the callee variant continues this same comment line.
  const std::string head =
      "// instruction-level control-flow graph of prog-1.exe (ELF64, disassembled by vorl-cfg)\n"
      "// edges: child 1 = fall-through (ordinary instructions, calls, conditional jumps) or the "
      "target of an unconditional direct jmp; child 2 = the target of a conditional jump";
  // The twelve zero bytes at 0x1015 give no node, so 0x1013 is followed directly by 0x1021. A
  // prefix such as rep stays in inst but not in opcode, and an argument is quoted only when it is
  // not a plain word: eax is bare, "dword ptr [rax]" is not.
  const std::string nodes =
      R"(digraph prog_1_exe {
"0x1000" [inst="xor eax, eax", address=0x1000, opcode=xor, arg1=eax, arg2=eax]
"0x1002" [inst="test edi, edi", address=0x1002, opcode=test, arg1=edi, arg2=edi]
"0x1004" [inst="je 0x100b", address=0x1004, opcode=je, arg1=0x100b]
"0x1006" [inst="call 0x1010", address=0x1006, opcode=call, arg1=0x1010]
"0x100b" [inst="jmp 0x1000", address=0x100b, opcode=jmp, arg1=0x1000]
"0x100d" [inst="nop dword ptr [rax]", address=0x100d, opcode=nop, arg1="dword ptr [rax]"]
"0x1010" [inst="rep stosq qword ptr [rdi], rax", address=0x1010, opcode=stosq, arg1="qword ptr [rdi]", arg2=rax]
"0x1013" [inst="jmp rax", address=0x1013, opcode=jmp, arg1=rax]
"0x1021" [inst="ret", address=0x1021, opcode=ret]
)";
  // Edges are grouped by source address, with child 1 before child 2. This part stops after the
  // fall-through of the call at 0x1006, since that is where the callee edge goes when it is
  // switched on.
  const std::string edges =
      "\"0x1000\" -> \"0x1002\" [childnumber=1]\n"
      "\"0x1002\" -> \"0x1004\" [childnumber=1]\n"
      "\"0x1004\" -> \"0x1006\" [childnumber=1]\n"
      "\"0x1004\" -> \"0x100b\" [childnumber=2]\n"
      "\"0x1006\" -> \"0x100b\" [childnumber=1]\n";
  // The indirect jump at 0x1013 and the ret at 0x1021 have no outgoing edge. The jmp at 0x100b has
  // its target as child 1 and no fall-through, so nothing leads to 0x100d.
  const std::string tail =
      "\"0x100b\" -> \"0x1000\" [childnumber=1]\n"
      "\"0x100d\" -> \"0x1010\" [childnumber=1]\n"
      "\"0x1010\" -> \"0x1013\" [childnumber=1]\n"
      "}\n";
  EXPECT_EQ(graph_text(build_elf(plan)),
            head + "\n" + nodes + edges + tail + "// 9 nodes, 8 edges\n");
  // With callee edges on, the direct call at 0x1006 gains 0x1010 as child 2, which takes the count
  // from 8 to 9. The nodes stay the same.
  GraphOptions callees = plain();
  callees.callee_edges = true;
  EXPECT_EQ(graph_text(build_elf(plan), callees),
            head + " or the callee of a direct call\n" + nodes + edges +
                "\"0x1006\" -> \"0x1010\" [childnumber=2]\n" + tail + "// 9 nodes, 9 edges\n");
}

TEST(CfgGraph, NamesFunctionsAndDirectTargets) {
  // The entry point is a function; the call's target is one found by the
  // disassembler; the jumps go to places inside the entry's function.
  ElfPlan plan;
  plan.code = kCode64;
  // The offset counts from the start of the function that holds the instruction, here the nearest
  // start at or below it: the ret is 0x1021 - 0x1010 = 0x11 into sub_1010, although zero bytes lie
  // between. Names of targets appear in inst only; arg1 keeps the bare address. A target at a
  // function's start is written without an offset, as in <entry>.
  const std::string nodes =
      "\"0x1000\" [inst=\"xor eax, eax\", address=0x1000, opcode=xor, arg1=eax, arg2=eax, function=entry, offset=0x0]\n"
      "\"0x1002\" [inst=\"test edi, edi\", address=0x1002, opcode=test, arg1=edi, arg2=edi, function=entry, offset=0x2]\n"
      "\"0x1004\" [inst=\"je 0x100b <entry+0xb>\", address=0x1004, opcode=je, arg1=0x100b, function=entry, offset=0x4]\n"
      "\"0x1006\" [inst=\"call 0x1010 <sub_1010>\", address=0x1006, opcode=call, arg1=0x1010, function=entry, offset=0x6]\n"
      "\"0x100b\" [inst=\"jmp 0x1000 <entry>\", address=0x100b, opcode=jmp, arg1=0x1000, function=entry, offset=0xb]\n"
      "\"0x100d\" [inst=\"nop dword ptr [rax]\", address=0x100d, opcode=nop, arg1=\"dword ptr [rax]\", function=entry, offset=0xd]\n"
      "\"0x1010\" [inst=\"rep stosq qword ptr [rdi], rax\", address=0x1010, opcode=stosq, "
      "arg1=\"qword ptr [rdi]\", arg2=rax, function=sub_1010, offset=0x0]\n"
      "\"0x1013\" [inst=\"jmp rax\", address=0x1013, opcode=jmp, arg1=rax, function=sub_1010, offset=0x3]\n"
      "\"0x1021\" [inst=\"ret\", address=0x1021, opcode=ret, function=sub_1010, offset=0x11]\n";
  // Default options switch the names on. The node block is searched for rather than compared with
  // the whole text, as the header and edges have their own test.
  const std::string text = graph_text(build_elf(plan), GraphOptions());
  EXPECT_NE(text.find(nodes), std::string::npos) << text;
  // Without an entry point, the section's first instruction starts a function.
  plan.entry = 0;
  // The jump target 0x100b is now named from the section's first instruction at 0x1000, which
  // gives sub_1000+0xb.
  const std::string no_entry = graph_text(build_elf(plan), GraphOptions());
  EXPECT_NE(no_entry.find("\"0x1004\" [inst=\"je 0x100b <sub_1000+0xb>\""), std::string::npos) << no_entry;
}

TEST(CfgGraph, ThirtyTwoBitFormatsDecodeInThirtyTwoBitMode) {
  // 0x48 is "dec eax" in 32-bit code and a prefix in 64-bit code.
  const Bytes code = {0x55, 0x48, 0x89, 0xe5, 0x74, 0x01, 0x90, 0x5d, 0xc3};
  // The je at 0x401004 is two bytes long with displacement 1, so its target is 0x401006 + 1 =
  // 0x401007. The three formats share one code array, which means any difference in the text comes
  // from the mode and the load address.
  const std::string nodes32 =
      "\"0x401000\" [inst=\"push ebp\", address=0x401000, opcode=push, arg1=ebp]\n"
      "\"0x401001\" [inst=\"dec eax\", address=0x401001, opcode=dec, arg1=eax]\n"
      "\"0x401002\" [inst=\"mov ebp, esp\", address=0x401002, opcode=mov, arg1=ebp, arg2=esp]\n"
      "\"0x401004\" [inst=\"je 0x401007\", address=0x401004, opcode=je, arg1=0x401007]\n"
      "\"0x401006\" [inst=\"nop\", address=0x401006, opcode=nop]\n"
      "\"0x401007\" [inst=\"pop ebp\", address=0x401007, opcode=pop, arg1=ebp]\n"
      "\"0x401008\" [inst=\"ret\", address=0x401008, opcode=ret]\n";
  // Two instructions are enough to tell the modes apart: here 0x48 is part of the three-byte mov
  // at 0x140001001, where 32-bit code has a separate dec and a two-byte mov.
  const std::string nodes64 =
      "\"0x140001000\" [inst=\"push rbp\", address=0x140001000, opcode=push, arg1=rbp]\n"
      "\"0x140001001\" [inst=\"mov rbp, rsp\", address=0x140001001, opcode=mov, arg1=rbp, arg2=rsp]\n";
  ElfPlan elf32;
  elf32.is64 = false;
  elf32.machine = 3;
  // ELF sections carry absolute addresses, so the code is placed at 0x401000 directly. The PE32
  // file reaches the same address through its image base of 0x400000 plus the section's RVA, which
  // lets both share nodes32.
  elf32.code_address = elf32.entry = 0x401000;
  elf32.code = code;
  PePlan pe32;
  pe32.plus = false;
  pe32.image_base = 0x400000;
  pe32.code = code;
  PePlan pe64;
  pe64.code = code;
  struct Case {
    const char* name;
    Bytes file;
    std::string format;
    std::string nodes;
  } cases[] = {
      {"ELF32", build_elf(elf32), "ELF32", nodes32},
      {"PE32", build_pe(pe32), "PE32", nodes32},
      {"PE32+", build_pe(pe64), "PE32+", nodes64},
  };
  for (const Case& c : cases) {
    std::string text = graph_text(c.file);
    EXPECT_NE(text.find("(" + c.format + ", disassembled by vorl-cfg)\n"), std::string::npos) << c.name;
    EXPECT_NE(text.find(c.nodes), std::string::npos) << c.name << "\n" << text;
  }
  // The node blocks do not cover edges, so the taken branch is checked separately on the ELF32
  // file.
  EXPECT_NE(graph_text(build_elf(elf32)).find("\"0x401004\" -> \"0x401007\" [childnumber=2]\n"),
            std::string::npos);
}

TEST(CfgDiscovery, KnownCodeStartsResynchroniseTheSweep) {
  // 0xb8 begins "mov eax, imm32", which would swallow the function at
  // 0x1001 unless something says that an instruction starts there.
  const Bytes code = {0xb8, 0x55, 0x48, 0x89, 0xe5, 0xc3, 0xc3, 0xc3, 0xc3};
  // Without a hint the sweep reads b8 55 48 89 e5 as one five-byte mov at 0x1000, then the four
  // ret bytes one by one.
  const std::vector<uint64_t> swept = {0x1000, 0x1005, 0x1006, 0x1007, 0x1008};
  // With a start known at 0x1001 the mov would run across it, so 0x1000 yields no instruction. The
  // bytes then read as push rbp at 0x1001, a three-byte mov at 0x1002 and the four rets.
  const std::vector<uint64_t> synced = {0x1001, 0x1002, 0x1005, 0x1006, 0x1007, 0x1008};
  // The same bytes behind "jmp 0x1003": a branch target re-synchronises too.
  const Bytes jump = {0xeb, 0x01, 0xb8, 0x55, 0x48, 0x89, 0xe5, 0xc3, 0xc3};
  // An entry of 0 means that no entry hint is given. In the branch case, eb 01 at 0x1000 leads to
  // 0x1003 and the b8 at 0x1002 is passed over. In the case with two starts, 0x1003 lies inside
  // the mov that covers 0x1002 to 0x1004, so the result is the same as with 0x1001 alone.
  struct Case {
    const char* name;
    Bytes code;
    uint64_t entry;
    std::vector<uint64_t> symbols;
    std::vector<uint64_t> want;
  } cases[] = {
      {"no hint", code, 0, {}, swept},
      {"function symbol", code, 0, {0x1001}, synced},
      {"entry point", code, 0x1001, {}, synced},
      {"branch target", jump, 0x1000, {}, {0x1000, 0x1003, 0x1004, 0x1007, 0x1008}},
      // Starts are followed in address order; one inside an instruction
      // found before it is dropped, so instructions never overlap.
      {"start inside an instruction found earlier", code, 0x1001, {0x1003}, synced},
      {"hint outside the code is ignored", code, 0x9000, {0x10}, swept},
  };
  for (const Case& c : cases) {
    ElfPlan plan;
    plan.code = c.code;
    plan.entry = c.entry;
    plan.function_symbols = c.symbols;
    EXPECT_EQ(addresses(build_elf(plan)), c.want) << c.name;
  }
  PePlan pe;
  pe.code = code;
  // With no entry point, the export is the one hint in this file and has to bring about the
  // resynchronisation by itself.
  pe.entry_rva = 0;
  pe.exports = {0x1001};
  std::vector<uint64_t> want;
  // Moves the ELF addresses to where the PE loads its code: 0x1001 becomes 0x140001001.
  for (uint64_t a : synced) want.push_back(a - 0x1000 + 0x140001000);
  EXPECT_EQ(addresses(build_pe(pe)), want) << "PE export";
}

TEST(CfgDiscovery, PaddingAndUndecodableBytesBreakTheFallThrough) {
  // An edge needs an instruction at its far end. With 7 zeros the chain 0x1000, 0x1001, 0x1003,
  // 0x1005 has 3 edges and ends there, because 0x1007 does not decode. With 9 zeros, eight are
  // skipped and the ninth begins the add at 0x1009, whose fall-through to 0x100b is the one edge.
  // In the undecodable case only 0x1002 to 0x1003 counts, as ud2 does not fall through to 0x1005.
  struct Case {
    const char* name;
    Bytes code;
    std::vector<uint64_t> want;
    uint64_t edges;
  } cases[] = {
      // Eight zero bytes are padding; seven decode as three "00 00" and a
      // byte that does not decode with the nop behind it.
      {"8 zeros", {0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0x90}, {0x1000, 0x1009}, 0},
      {"7 zeros", {0x90, 0, 0, 0, 0, 0, 0, 0, 0x90}, {0x1000, 0x1001, 0x1003, 0x1005, 0x1008}, 3},
      // Inside a run only whole words are skipped, so "00 c0" (add al, al)
      // keeps its zero.
      {"9 zeros before code", {0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x90}, {0x1000, 0x1009, 0x100b}, 1},
      {"zeros to the end", {0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x1000}, 0},
      // 0x06 is not an instruction in 64-bit code; 0x0f 0x0b is ud2, which
      // has no successor.
      {"undecodable byte", {0x90, 0x06, 0x90, 0x0f, 0x0b, 0x90}, {0x1000, 0x1002, 0x1003, 0x1005}, 1},
  };
  for (const Case& c : cases) {
    ElfPlan plan;
    plan.code = c.code;
    // Leaves out the entry hint, so the bytes themselves decide where instructions begin.
    plan.entry = 0;
    Bytes file = build_elf(plan);
    EXPECT_EQ(addresses(file), c.want) << c.name;
    BinaryImage image;
    std::string error;
    ASSERT_TRUE(load_binary_image(file.data(), file.size(), &image, &error));
    Disassembler dis(Arch::X86_64);
    uint64_t edges = 0;
    // Only the number of edges matters here, so the callback ignores both instruction indices and
    // the child number. None of the samples holds a call, which keeps the count independent of the
    // callee option.
    for_each_edge(find_instructions(image, dis), GraphOptions(), [&](size_t, size_t, int) { ++edges; });
    EXPECT_EQ(edges, c.edges) << c.name;
  }
}

// Checks that opcode is the mnemonic without its rep, lock or bnd prefix, and that operands are
// split where one ends and not at every space: "zmm0 {k1} {z}" is a single argument. A
// rip-relative operand stays as written and is not turned into an address.
TEST(CfgText, InstructionTextsOpcodesAndOperands) {
  struct Case {
    Bytes bytes;
    std::string inst, opcode;
    std::vector<std::string> args;
  } cases[] = {
      {{0xf3, 0x48, 0xab}, "rep stosq qword ptr [rdi], rax", "stosq", {"qword ptr [rdi]", "rax"}},
      {{0xf0, 0x48, 0x0f, 0xb1, 0x4d, 0x00}, "lock cmpxchg qword ptr [rbp], rcx", "cmpxchg",
       {"qword ptr [rbp]", "rcx"}},
      {{0xf2, 0xc3}, "bnd ret", "ret", {}},
      {{0x48, 0x8b, 0x05, 0xbd, 0x6f, 0x00, 0x00}, "mov rax, qword ptr [rip + 0x6fbd]", "mov",
       {"rax", "qword ptr [rip + 0x6fbd]"}},
      {{0x64, 0x48, 0x2b, 0x04, 0x25, 0x28, 0, 0, 0}, "sub rax, qword ptr fs:[0x28]", "sub",
       {"rax", "qword ptr fs:[0x28]"}},
      {{0x62, 0xf1, 0x7c, 0xc9, 0x58, 0xc1}, "vaddps zmm0 {k1} {z}, zmm0, zmm1", "vaddps",
       {"zmm0 {k1} {z}", "zmm0", "zmm1"}},
      // A fourth operand is left out of the arguments.
      {{0xc4, 0xe3, 0x71, 0x4a, 0xc2, 0x30}, "vblendvps xmm0, xmm1, xmm2, xmm3", "vblendvps",
       {"xmm0", "xmm1", "xmm2"}},
  };
  Disassembler dis(Arch::X86_64);
  // One object serves all cases, so describe_instruction has to reset it on each call: "bnd ret"
  // expects no arguments right after a case that had two.
  InstructionText text;
  for (const Case& c : cases) {
    // Stops the test on failure, because describe_instruction reads the instruction that this
    // decode leaves in dis.
    ASSERT_TRUE(dis.decode(c.bytes.data(), c.bytes.size(), 0x1000)) << c.inst;
    describe_instruction(dis, &text);
    EXPECT_EQ(text.inst, c.inst);
    EXPECT_EQ(text.opcode, c.opcode) << c.inst;
    // Only the first nargs entries belong to the current instruction.
    std::vector<std::string> args(text.args, text.args + text.nargs);
    EXPECT_EQ(args, c.args) << c.inst;
  }
}

// Instructions are decoded at 0x1000 and a direct target is the address of the next instruction
// plus the displacement: the six-byte je gives 0x1006 + 0x100 = 0x1106, and eb fe gives 0x1002 - 2
// = 0x1000, itself. Jumps and calls through a register or memory have no direct target, and
// neither has the far jump, which exists only in 32-bit code.
TEST(CfgText, KindsAndDirectTargets) {
  struct Case {
    bool is64;
    Bytes bytes;
    uint8_t kind;
    bool has_target;
    uint64_t target;
  } cases[] = {
      {true, {0x74, 0x05}, INSN_CONDITIONAL, true, 0x1007},
      {true, {0xe2, 0xfe}, INSN_CONDITIONAL, true, 0x1000},  // loop
      {true, {0x0f, 0x84, 0x00, 0x01, 0x00, 0x00}, INSN_CONDITIONAL, true, 0x1106},
      {true, {0xeb, 0xfe}, INSN_JUMP, true, 0x1000},
      {true, {0xff, 0xe0}, INSN_JUMP, false, 0},
      {true, {0x3e, 0xff, 0xe0}, INSN_JUMP, false, 0},  // notrack jmp rax
      {true, {0xe8, 0x00, 0x00, 0x00, 0x00}, INSN_CALL, true, 0x1005},
      {true, {0xff, 0x15, 0x00, 0x00, 0x00, 0x00}, INSN_CALL, false, 0},
      {true, {0xc3}, INSN_STOP, false, 0},
      {true, {0xf4}, INSN_STOP, false, 0},
      {true, {0x0f, 0x0b}, INSN_STOP, false, 0},
      {true, {0xcc}, INSN_STOP, false, 0},
      {true, {0x0f, 0x05}, INSN_PLAIN, false, 0},  // syscall returns
      {false, {0xea, 0x34, 0x12, 0x00, 0x00, 0x10, 0x00}, INSN_JUMP, false, 0},  // far jump
      {false, {0xeb, 0x00}, INSN_JUMP, true, 0x1002},
  };
  for (const Case& c : cases) {
    // The mode is fixed when the disassembler is made, so each case gets its own.
    Disassembler dis(c.is64 ? Arch::X86_64 : Arch::X86_32);
    ASSERT_TRUE(dis.decode(c.bytes.data(), c.bytes.size(), 0x1000));
    // These start uninitialised on purpose of the check below: classify has to write all three,
    // with target set to 0 when there is none.
    uint8_t kind;
    bool has_target;
    uint64_t target;
    classify(dis, &kind, &has_target, &target);
    std::string what = std::string(dis.insn().mnemonic) + " " + dis.insn().op_str;
    EXPECT_EQ(kind, c.kind) << what;
    EXPECT_EQ(has_target, c.has_target) << what;
    EXPECT_EQ(target, c.target) << what;
  }
}

// Bytes other than letters, digits and underscores become underscores one by one, so each two-byte
// accented letter gives two. DOT keywords are recognised whatever their case, hence the g_ prefix
// for both digraph and Digraph, and an empty name falls back to "cfg".
TEST(CfgGraph, GraphNamesAreBareIdentifiers) {
  struct Case {
    std::string file, name;
  } cases[] = {
      {"ls", "ls"},           {"libc.so.6", "libc_so_6"}, {"my prog-2", "my_prog_2"},
      {"digraph", "g_digraph"}, {"Digraph", "g_Digraph"}, {"", "cfg"},
      {"\xc3\xa9t\xc3\xa9", "__t__"},
  };
  for (const Case& c : cases) EXPECT_EQ(graph_name_for(c.file), c.name) << c.file;
}

// Every way the readers refuse a file, with the reason they give.
TEST(CfgFormats, MalformedFilesAreRefusedWithTheirReason) {
  ElfPlan plan;
  plan.code = kCode64;
  plan.function_symbols = {0x1000};
  // The builders report where they put the header fields, so the edits below hit the intended
  // field without repeating the layout arithmetic.
  ElfLayout el;
  const Bytes elf = build_elf(plan, &el);
  ElfPlan plan32 = plan;
  plan32.is64 = false;
  plan32.machine = 3;
  ElfLayout el32;
  const Bytes elf32 = build_elf(plan32, &el32);
  PePlan pplan;
  pplan.code = kCode64;
  PeLayout pl;
  const Bytes pe = build_pe(pplan, &pl);

  // The file is taken by value, so every case changes its own copy and the originals can be loaded
  // untouched at the end.
  auto edit = [](Bytes b, auto change) {
    change(&b);
    return b;
  };
  // Keeps the first n bytes; n must not be larger than the file.
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); };
  // Offsets of the .text section headers. The fields sit differently in the two classes: the file
  // offset is at +24 in ELF64 and at +16 in ELF32, the size at +32 and +20.
  const uint64_t text64 = el.text_header, text32 = el32.text_header;
  // Several values are chosen so that offset plus size overflows. A section table at ~0ull - 8
  // with five 64-byte headers would end at 311 after wrapping, which is inside this 568-byte file,
  // so a bounds check that simply adds the two would accept it.
  struct Case {
    const char* name;
    Bytes file;
    std::string reason;
  } cases[] = {
      {"empty", {}, "empty file"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not an ELF or PE file"},
      {"three bytes of ELF magic", Bytes{0x7f, 'E', 'L'}, "not an ELF or PE file"},
      {"ELF identification cut", cut(elf, 10), "truncated ELF header"},
      {"ELF64 header cut", cut(elf, 40), "truncated ELF header"},
      {"ELF32 header cut", cut(elf32, 50), "truncated ELF header"},
      {"class", edit(elf, [](Bytes* b) { (*b)[4] = 3; }), "unsupported ELF class 3"},
      {"big-endian", edit(elf, [](Bytes* b) { (*b)[5] = 2; }), "unsupported big-endian ELF file"},
      {"data encoding", edit(elf, [](Bytes* b) { (*b)[5] = 0; }), "unsupported ELF data encoding 0"},
      {"object file", edit(elf, [](Bytes* b) { put16(b, 16, 1); }),
       "relocatable object file (not linked); give the linked program"},
      {"core dump", edit(elf, [](Bytes* b) { put16(b, 16, 4); }), "core dump, not a program"},
      {"file type", edit(elf, [](Bytes* b) { put16(b, 16, 0xfe00); }), "unsupported ELF file type 65024"},
      {"ARM", edit(elf, [](Bytes* b) { put16(b, 18, 40); }), "unsupported architecture (ELF machine 40)"},
      {"section header size", edit(elf, [&](Bytes* b) { put16(b, el.shentsize_field, 10); }),
       "bad section header size 10"},
      {"section headers past the end", edit(elf, [&](Bytes* b) { put64(b, el.shoff_field, b->size() - 8); }),
       "section header table lies outside the file"},
      {"section headers far past the end", edit(elf, [&](Bytes* b) { put64(b, el.shoff_field, ~0ull - 8); }),
       "section header table lies outside the file"},
      {"too many sections", edit(elf, [&](Bytes* b) { put16(b, el.shnum_field, 0xfff0); }),
       "section header table lies outside the file"},
      {"file cut before the section headers", cut(elf, elf.size() - 10),
       "section header table lies outside the file"},
      {"name table index", edit(elf, [&](Bytes* b) { put16(b, el.shstrndx_field, 9); }),
       "section name table index 9 out of range"},
      {"code past the end", edit(elf, [&](Bytes* b) { put64(b, text64 + 24, b->size() - 4); }),
       "section .text extends past the end of the file"},
      {"code size past the end", edit(elf, [&](Bytes* b) { put64(b, text64 + 32, ~0ull); }),
       "section .text extends past the end of the file"},
      {"ELF32 code past the end", edit(elf32, [&](Bytes* b) { put32(b, text32 + 16, 0xfffffff0); }),
       "section .text extends past the end of the file"},
      {"code address wraps", edit(elf, [&](Bytes* b) { put64(b, text64 + 16, ~0ull - 4); }),
       "section .text wraps around the address space"},
      {"zero-size code section", edit(elf, [&](Bytes* b) { put64(b, text64 + 32, 0); }),
       "no code to disassemble (no executable section holds any bytes)"},
      {"code section not executable", edit(elf, [&](Bytes* b) { put64(b, text64 + 8, 2); }),
       "no code to disassemble (no executable section holds any bytes)"},
      {"symbol table past the end", edit(elf, [&](Bytes* b) { put64(b, el.symtab_header + 24, b->size()); }),
       "symbol table .symtab lies outside the file"},
      {"no sections and no segments",
       edit(elf, [&](Bytes* b) { put64(b, el.shoff_field, 0); put16(b, el.phnum_field, 0); }),
       "no section headers and no program headers"},
      {"segments past the end",
       edit(elf, [&](Bytes* b) { put64(b, el.shoff_field, 0); put64(b, el.phoff_field, b->size()); }),
       "program header table lies outside the file"},
      {"segment data past the end",
       edit(elf, [&](Bytes* b) { put64(b, el.shoff_field, 0); put64(b, 64 + 32, 1u << 30); }),
       "segment 0 extends past the end of the file"},
      {"DOS header cut", cut(pe, 40), "truncated DOS header"},
      {"PE header past the end", edit(pe, [](Bytes* b) { put32(b, 0x3c, 0xfffffff0); }),
       "PE header lies outside the file (MS-DOS program?)"},
      {"PE signature", edit(pe, [&](Bytes* b) { (*b)[pl.pe_header + 1] = 'X'; }),
       "no PE signature (MS-DOS program?)"},
      {"ARM64 PE", edit(pe, [&](Bytes* b) { put16(b, pl.pe_header + 4, 0xaa64); }),
       "unsupported architecture (PE machine 0xaa64)"},
      {"optional header magic", edit(pe, [&](Bytes* b) { put16(b, pl.optional, 0x107); }),
       "unknown PE optional header magic 0x107"},
      {"optional header too small", edit(pe, [&](Bytes* b) { put16(b, pl.pe_header + 20, 16); }),
       "truncated PE optional header"},
      {"optional header past the end", cut(pe, pl.optional + 100), "truncated PE optional header"},
      {"section table past the end", edit(pe, [&](Bytes* b) { put16(b, pl.pe_header + 6, 0xffff); }),
       "section table lies outside the file"},
      {"PE code past the end", edit(pe, [&](Bytes* b) { put32(b, pl.section_table + 20, 0x7ffffff0); }),
       "section .text extends past the end of the file"},
      {"two code sections on the same bytes",
       edit(pe, [&](Bytes* b) {
         // Section headers are 40 bytes long, so this is the raw offset field of .rdata, now
         // pointing at 0x200 where the bytes of .text begin.
         put32(b, pl.section_table + 40 + 20, 0x200);
         // Gives .rdata the flags of .text. Sharing bytes is refused between executable sections,
         // so .rdata has to become one.
         put32(b, pl.section_table + 40 + 36, 0x60000020);
       }),
       "executable sections .text and .rdata overlap in the file"},
      {"packed: code section without bytes", edit(pe, [&](Bytes* b) { put32(b, pl.section_table + 16, 0); }),
       "no code to disassemble (no executable section holds any bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_error(c.file), c.reason) << c.name;
  // The untouched files load, also through the program headers alone.
  EXPECT_EQ(load_error(elf), "(loaded)");
  EXPECT_EQ(load_error(elf32), "(loaded)");
  EXPECT_EQ(load_error(pe), "(loaded)");
  BinaryImage image;
  std::string error;
  // A section table offset of 0 makes the reader take its code from the program headers, and the
  // region is then named after the segment's index.
  Bytes segments_only = edit(elf, [&](Bytes* b) { put64(b, el.shoff_field, 0); });
  ASSERT_TRUE(load_binary_image(segments_only.data(), segments_only.size(), &image, &error));
  // Stops here on a wrong count, since the next lines index the first region.
  ASSERT_EQ(image.regions.size(), 1u);
  EXPECT_EQ(image.regions[0].name, "segment 0");
  EXPECT_EQ(image.regions[0].size, kCode64.size());
}

// Cut at every length and with bytes flipped at random, the files are
// refused or converted, never read out of bounds (the sanitizer builds
// check that) and never looped on.
TEST(CfgFormats, HostileBytesNeverBreakTheReaders) {
  ElfPlan plan;
  plan.code = kCode64;
  plan.function_symbols = {0x1000, 0x1010};
  ElfPlan plan32 = plan;
  plan32.is64 = false;
  plan32.machine = 3;
  PePlan pplan;
  pplan.code = kCode64;
  pplan.exports = {0x1000, 0x1010};
  PePlan pplan32 = pplan;
  pplan32.plus = false;
  pplan32.image_base = 0x400000;
  const Bytes files[] = {build_elf(plan), build_elf(plan32), build_pe(pplan), build_pe(pplan32)};
  // A fixed seed gives the same files on every run, so a failure can be reproduced.
  uint64_t seed = 12345;
  auto next = [&seed]() {
    // A linear congruential generator that relies on unsigned 64-bit wrap-around. The low bits of
    // such a generator repeat after short periods, so the shift keeps the upper 31.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  size_t converted = 0, refused = 0;
  // A refusal must come with a reason on a single line. A file that loads is also run through
  // discovery, because damaged addresses, sizes and symbols reach that code too.
  auto attempt = [&](const Bytes& file) {
    BinaryImage image;
    std::string error;
    if (!load_binary_image(file.data(), file.size(), &image, &error)) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find('\n'), std::string::npos);
      ++refused;
      return;
    }
    Disassembler dis(image.arch);
    // An instruction takes at least one byte and instructions do not overlap, so the total region
    // size is an upper limit on their number. Overlapping or repeated results would break it.
    uint64_t bytes = 0;
    for (const CodeRegion& r : image.regions) bytes += r.size;
    EXPECT_LE(find_instructions(image, dis).size(), bytes);
    ++converted;
  };
  for (const Bytes& file : files) {
    // Runs from the empty file up to the full length, so the last round is the undamaged file.
    for (size_t n = 0; n <= file.size(); ++n) attempt(Bytes(file.begin(), file.begin() + n));
    for (int round = 0; round < 1500; ++round) {
      Bytes b = file;
      // One to four bytes per round. Positions are drawn independently, so the same byte can be
      // picked twice.
      int flips = 1 + static_cast<int>(next() % 4);
      for (int k = 0; k < flips; ++k) {
        // Mostly the headers, where a flipped byte matters most.
        size_t at = next() % 2 ? next() % 0x180 % b.size() : next() % b.size();
        // The new value is random and may equal the old one, in which case the file stays as it
        // was at this position.
        b[at] = static_cast<uint8_t>(next());
      }
      attempt(b);
    }
  }
  // Guards the test itself: if nearly everything were refused, or nearly everything loaded, one of
  // the two paths would hardly be exercised.
  EXPECT_GT(converted, 1000u);
  EXPECT_GT(refused, 1000u);
}

}  // namespace
