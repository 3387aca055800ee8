// Pattern files: every digraph of the input is read, checked, compiled into a
// traversal word and matched, conditions included, against a small fixed
// test graph, as vorl-match does with a pattern file.
#include <string>

#include "Traversal/Parcours.h"
#include "dotparser/reader.h"
#include "graph_checks.h"
#include "node_info/condition.h"
#include "support.h"

namespace {

// A loop with a conditional exit, a call and a return: enough for edges,
// repetition and both child slots to mean something. The lone nop is there
// for patterns of a single node without edges, which only match a node
// without fathers and children.
const char kTestGraph[] =
    "digraph t {\n"
    "\"0x10\" [label=\"0x10 : push rbp\", inst=\"push rbp\", opcode=\"push\", nargs=\"1\", arg1=\"rbp\", address=\"0x10\"]\n"
    "\"0x11\" [label=\"0x11 : mov rbp, rsp\", inst=\"mov rbp, rsp\", opcode=\"mov\", nargs=\"2\", arg1=\"rbp\", arg2=\"rsp\", address=\"0x11\"]\n"
    "\"0x14\" [label=\"0x14 : xor eax, eax\", inst=\"xor eax, eax\", opcode=\"xor\", nargs=\"2\", arg1=\"eax\", arg2=\"eax\", address=\"0x14\"]\n"
    "\"0x16\" [label=\"0x16 : add eax, 1\", inst=\"add eax, 1\", opcode=\"add\", nargs=\"2\", arg1=\"eax\", arg2=\"1\", address=\"0x16\"]\n"
    "\"0x19\" [label=\"0x19 : cmp eax, 0xa\", inst=\"cmp eax, 0xa\", opcode=\"cmp\", nargs=\"2\", arg1=\"eax\", arg2=\"0xa\", address=\"0x19\"]\n"
    "\"0x1c\" [label=\"0x1c : jne 0x16\", inst=\"jne 0x16\", opcode=\"jne\", nargs=\"1\", arg1=\"0x16\", address=\"0x1c\"]\n"
    "\"0x1e\" [label=\"0x1e : call 0x40\", inst=\"call 0x40\", opcode=\"call\", nargs=\"1\", arg1=\"0x40\", address=\"0x1e\"]\n"
    "\"0x23\" [label=\"0x23 : pop rbp\", inst=\"pop rbp\", opcode=\"pop\", nargs=\"1\", arg1=\"rbp\", address=\"0x23\"]\n"
    "\"0x24\" [label=\"0x24 : ret\", inst=\"ret\", opcode=\"ret\", nargs=\"0\", address=\"0x24\"]\n"
    "\"0x30\" [label=\"0x30 : nop\", inst=\"nop\", opcode=\"nop\", nargs=\"0\", address=\"0x30\"]\n"
    "\"0x10\" -> \"0x11\" [childnumber=1]\n"
    "\"0x11\" -> \"0x14\" [childnumber=1]\n"
    "\"0x14\" -> \"0x16\" [childnumber=1]\n"
    "\"0x16\" -> \"0x19\" [childnumber=1]\n"
    "\"0x19\" -> \"0x1c\" [childnumber=1]\n"
    "\"0x1c\" -> \"0x1e\" [childnumber=1]\n"
    "\"0x1c\" -> \"0x16\" [childnumber=2]\n"
    "\"0x1e\" -> \"0x23\" [childnumber=1]\n"
    "\"0x23\" -> \"0x24\" [childnumber=1]\n"
    "}\n";

const Graph* g_test = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_library_output();
  std::FILE* f = open_input(reinterpret_cast<const uint8_t*>(kTestGraph), sizeof kTestGraph - 1);
  g_test = read_first_graph(f);
  std::fclose(f);
  FUZZ_CHECK(g_test != nullptr && g_test->node_count == 10);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = open_input(data, size);
  if (f == nullptr) return 0;
  GraphList* list = read_graphs(f);
  std::fclose(f);
  if (list == nullptr) return 0;
  for (Graph* g : list->graphs) {
    check_graph(g);
    for (const GraphNode* n : g->nodes) (void)condition_to_string(n->condition, n->info);
    if (g->root == nullptr) continue;
    Parcours* p = make_parcours(g, g->root->index, g->node_count);
    (void)p->toString();
    (void)p->match_graph(g_test, std::max<uint64_t>(g->node_count, 1), true, true, true, false);
    p->free(true);
  }
  free_graph_list(list);
  return 0;
}
