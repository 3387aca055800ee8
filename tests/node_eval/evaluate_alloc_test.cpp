// Evaluation runs for every pattern node against every candidate test node,
// so it must not touch the heap. This binary counts every allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "node_info/condition_parser.h"
#include "node_eval/evaluate.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The replacements pair malloc with free; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(EvaluateAllocations, NoHeapUseWhileEvaluating) {
  const char* conds[] = {
      "opcode is mov and nargs == 2",
      "inst contains 'eax' or inst beginswith push or not (arg1 is _arg2)",
      "address >= 401000 and nchildren < 3 and nfathers == 1 and nargs <= 2",
      "basicblockend or not basicblockend",
      "opcode regex 'j.*' or inst regex '[a-z]+ e[a-d]x, .*'",
  };
  NodeInfo info;
  info.inst = "mov eax, ebx";
  info.opcode = "mov";
  info.nargs = 2;
  info.arg1 = "eax";
  info.arg2 = "ebx";
  info.address = 0x401000;
  info.nchildren = 1;
  info.nfathers = 1;
  NodeInfo child_info;
  GraphNode node, child;
  node.info = &info;
  child.info = &child_info;
  node.child_count = 1;
  node.has_child1 = true;
  node.child1 = &child;
  child.father_count = 1;
  for (const char* text : conds) {
    const long at_parse = g_allocations.load();
    ConditionNode* cn = parse_condition(text);
    ASSERT_GT(g_allocations.load(), at_parse);  // the counter sees allocations
    const bool warm = evaluate_condition(cn, &info, &info, &node);  // first regex use may allocate
    const long before = g_allocations.load();
    bool same = true;
    for (int i = 0; i < 1000; ++i) same = same && evaluate_condition(cn, &info, &info, &node) == warm;
    EXPECT_EQ(g_allocations.load() - before, 0) << text;
    EXPECT_TRUE(same) << text;
    release(cn);
  }
}

}  // namespace
