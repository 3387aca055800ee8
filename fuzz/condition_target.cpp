// The condition language: the input is one "cond" text, parsed, printed,
// compared with itself and evaluated on a few fixed test nodes (an
// instruction with three operands, a conditional jump ending a basic block,
// one without operands).
#include <string>

#include "dotparser/reader.h"
#include "node_eval/evaluate.h"
#include "node_info/condition.h"
#include "node_info/condition_parser.h"
#include "node_info/node_info.h"
#include "support.h"

namespace {

const char kTestGraph[] =
    "digraph t {\n"
    "\"0x401000\" [inst=\"imul eax, dword ptr [rbp - 0x14], 0x10\", opcode=\"imul\", nargs=\"3\", "
    "arg1=\"eax\", arg2=\"dword ptr [rbp - 0x14]\", arg3=\"0x10\", address=\"0x401000\"]\n"
    "\"0x401004\" [inst=\"jne 0x401000\", opcode=\"jne\", nargs=\"1\", arg1=\"0x401000\", address=\"0x401004\"]\n"
    "\"0x401006\" [inst=\"ret\", opcode=\"ret\", nargs=\"0\", address=\"0x401006\"]\n"
    "\"0x401000\" -> \"0x401004\" [childnumber=1]\n"
    "\"0x401004\" -> \"0x401006\" [childnumber=1]\n"
    "\"0x401004\" -> \"0x401000\" [childnumber=2]\n"
    "}\n";

const Graph* g_test = nullptr;
NodeInfo* g_pattern = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_library_output();
  std::FILE* f = open_input(reinterpret_cast<const uint8_t*>(kTestGraph), sizeof kTestGraph - 1);
  g_test = read_first_graph(f);
  std::fclose(f);
  FUZZ_CHECK(g_test != nullptr && g_test->node_count == 3);
  // Leaves without a literal read the pattern node's own fields.
  g_pattern = create_node_info();
  g_pattern->inst = "jne 0x401000";
  g_pattern->opcode = "jne";
  g_pattern->nargs = 1;
  g_pattern->arg1 = "0x401000";
  g_pattern->has_address = true;
  g_pattern->address = 0x401004;
  g_pattern->nchildren = 2;
  g_pattern->nfathers = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ConditionNode* cn = parse_condition(text);
  FUZZ_CHECK(cn != nullptr);
  (void)condition_to_string(cn, g_pattern);
  FUZZ_CHECK(conditions_equal(cn, cn));
  for (const GraphNode* n : g_test->nodes) (void)evaluate_condition(cn, g_pattern, n->info, n);
  FUZZ_CHECK(release(cn));
  return 0;
}
