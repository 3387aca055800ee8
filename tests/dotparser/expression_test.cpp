// The node-attribute interpreter: attribute lists as written in a node
// statement, and the NodeInfo fields and condition they leave behind.
#include <gtest/gtest.h>

#include <string>

#include "node_info/condition.h"
#include "dotparser/expression.h"
#include "dotparser/reader.h"
#include "support.h"

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

// Every field the interpreter may set, in one line; fields that are at their
// default and rarely set are left out.
std::string render(const GraphNode* n) {
  // The node must still own its info here, since the text is built from that record. The result is
  // a copy of it, so a caller may free the node once render has returned.
  const NodeInfo* i = n->info;
  // The number before the bracket counts the arguments that were given, not the highest slot used:
  // arg3=z with arg1=x prints args=2[x||z], with the middle slot empty.
  std::string s = "inst=" + i->inst + " op=" + i->opcode + " args=" + num(i->nargs) + "[" + i->arg1 + "|" +
                  i->arg2 + "|" + i->arg3 + "]";
  s += " rep=" + num(i->minrepeat) + ".." + (i->has_maxrepeat ? num(i->maxrepeat) : "inf");
  // A limit can stay behind in maxrepeat while has_maxrepeat is false. It is printed so that a row
  // can pin it down: repeat="+", maxrepeat=4 gives 1..inf(max 4).
  if (!i->has_maxrepeat && i->maxrepeat != 1) s += "(max " + num(i->maxrepeat) + ")";
  if (i->lazyrepeat) s += " lazy";
  if (i->is_root) s += " root";
  if (i->has_address) s += " addr=" + num(i->address);
  // An address without its flag would be hidden by the line above, so it gets a text that no
  // expected row contains and fails the comparison.
  if (!i->has_address && i->address != 0) s += " stray address";
  // Child and father limits appear only when one of them was set. A row that doesn't show them
  // therefore also claims that the minimum is 0 and that there is no maximum.
  if (i->minchildren != 0 || i->has_maxchildren)
    s += " children=" + num(i->minchildren) + ".." + (i->has_maxchildren ? num(i->maxchildren) : "inf");
  if (i->minfathers != 0 || i->has_maxfathers)
    s += " fathers=" + num(i->minfathers) + ".." + (i->has_maxfathers ? num(i->maxfathers) : "inf");
  if (i->has_getid) s += " getid=" + i->getid;
  if (!i->color.empty()) s += " color=" + i->color;
  // The default condition holds no text of its own, so it has to be printed against the info of
  // the same node. For node a with no attributes this gives str_beginswith:a.
  s += " cond=" + (n->condition ? condition_to_string(n->condition, i) : std::string("none"));
  return s;
}

// Each row is read as a whole file and rendered. Options are applied from the last written to the
// first, so the first label, opcode, getid or cond wins, while for a repeated arg1 the last
// written one stays. The same order explains the repeat rows: in maxrepeat=4, repeat="+" the limit
// is applied after the plus and gives 1..4, but written the other way round the plus comes second
// and clears the flag.
TEST(Expression, AttributeTable) {
  struct Case {
    // Numbers in these statements follow the C rules for a free base: 0x10 is 16, 010 is 8, 12abc
    // stops at 12 and abc is 0. Values too large for 64 bits saturate, and "-1" wraps to
    // 18446744073709551615. The minimum number of children is capped lower, at 2147483647.
    std::string statement;
    // The complete output of render, so a field that a statement changes by accident fails the row
    // too. An argument given explicitly switches off the splitting of the instruction: arg2=q with
    // inst="xor eax, ebx" leaves args=1[|q|].
    std::string info;
  } cases[] = {
      {"a []", "inst=a op=a args=0[||] rep=1..1 cond=str_beginswith:a"},
      {"\"a\" []", "inst=\"a\" op=\"a\" args=0[||] rep=1..1 cond=str_beginswith:\"a\""},
      {"a [inst=\"mov eax, ebx\"]", "inst=mov eax, ebx op=mov args=2[eax|ebx|] rep=1..1 cond=str_beginswith:mov eax, ebx"},
      {"a [inst=\"add esp , 4\"]", "inst=add esp , 4 op=add args=2[esp |4|] rep=1..1 cond=str_beginswith:add esp , 4"},
      {"a [inst=\"op w,x,y,z\"]", "inst=op w,x,y,z op=op args=3[w|x|y] rep=1..1 cond=str_beginswith:op w,x,y,z"},
      {"a [inst=\"op  w,  ,x\"]", "inst=op  w,  ,x op=op args=3[w||x] rep=1..1 cond=str_beginswith:op  w,  ,x"},
      {"a [inst=\"op w, \"]", "inst=op w,  op=op args=1[w||] rep=1..1 cond=str_beginswith:op w, "},
      {"a [inst=\"ret\"]", "inst=ret op=ret args=0[||] rep=1..1 cond=str_beginswith:ret"},
      {"a [inst=\"ret \"]", "inst=ret  op=ret args=0[||] rep=1..1 cond=str_beginswith:ret "},
      {"a [opcode=xor, arg1=eax, arg2=eax, inst=\"xor eax, eax\"]",
       "inst=xor eax, eax op=xor args=2[eax|eax|] rep=1..1 cond=str_beginswith:xor eax, eax"},
      {"a [op=mov, inst=\"xor eax, ebx\"]", "inst=xor eax, ebx op=mov args=2[eax|ebx|] rep=1..1 cond=str_beginswith:xor eax, ebx"},
      {"a [arg2=q, inst=\"xor eax, ebx\"]", "inst=xor eax, ebx op=xor args=1[|q|] rep=1..1 cond=str_beginswith:xor eax, ebx"},
      {"a [inst=xor, label=foo]", "inst=xor op=xor args=0[||] rep=1..1 cond=str_beginswith:xor"},
      {"a [label=foo, inst=xor]", "inst=xor op=xor args=0[||] rep=1..1 cond=str_beginswith:xor"},
      {"a [label=foo, label=bar]", "inst=foo op=foo args=0[||] rep=1..1 cond=str_beginswith:foo"},
      {"a [instruction=\"j\\m p\"]", "inst=j\\m p op=j\\m args=1[p||] rep=1..1 cond=str_beginswith:j\\m p"},
      {"a [arg1=x, arg1=y]", "inst=a op=a args=1[y||] rep=1..1 cond=str_beginswith:a"},
      {"a [opcode=x, opcode=y]", "inst=a op=x args=0[||] rep=1..1 cond=str_beginswith:a"},
      {"a [arg1=x arg1=y,]", "inst=a op=a args=1[y||] rep=1..1 cond=str_beginswith:a"},
      {"a [arg3=z, arg1=x]", "inst=a op=a args=2[x||z] rep=1..1 cond=str_beginswith:a"},
      {"a [repeat=\"*\"]", "inst=a op=a args=0[||] rep=0..inf cond=str_beginswith:a"},
      {"a [repeat=\"+\"]", "inst=a op=a args=0[||] rep=1..inf cond=str_beginswith:a"},
      {"a [repeat=\"++\"]", "inst=a op=a args=0[||] rep=2..inf cond=str_beginswith:a"},
      {"a [repeat=\"?\"]", "inst=a op=a args=0[||] rep=0..1 cond=str_beginswith:a"},
      {"a [repeat=3]", "inst=a op=a args=0[||] rep=3..3 cond=str_beginswith:a"},
      {"a [repeat=0x10]", "inst=a op=a args=0[||] rep=16..16 cond=str_beginswith:a"},
      {"a [repeat=12abc]", "inst=a op=a args=0[||] rep=12..12 cond=str_beginswith:a"},
      {"a [minrepeat=2]", "inst=a op=a args=0[||] rep=2..inf cond=str_beginswith:a"},
      {"a [minrepeat=2, maxrepeat=5]", "inst=a op=a args=0[||] rep=2..5 cond=str_beginswith:a"},
      {"a [maxrepeat=5]", "inst=a op=a args=0[||] rep=1..5 cond=str_beginswith:a"},
      {"a [minrepeat=2, maxrepeat=none]", "inst=a op=a args=0[||] rep=2..inf cond=str_beginswith:a"},
      {"a [repeat=\"+\", maxrepeat=4]", "inst=a op=a args=0[||] rep=1..inf(max 4) cond=str_beginswith:a"},
      {"a [maxrepeat=4, repeat=\"+\"]", "inst=a op=a args=0[||] rep=1..4 cond=str_beginswith:a"},
      {"a [minrepeat=\"-1\"]", "inst=a op=a args=0[||] rep=18446744073709551615..inf cond=str_beginswith:a"},
      {"a [lazyrepeat=true]", "inst=a op=a args=0[||] rep=1..1 lazy cond=str_beginswith:a"},
      {"a [lazyrepeat=True]", "inst=a op=a args=0[||] rep=1..1 cond=str_beginswith:a"},
      {"a [lazyrepeat=false, lazyrepeat=true]", "inst=a op=a args=0[||] rep=1..1 cond=str_beginswith:a"},
      {"a [root=false]", "inst=a op=a args=0[||] rep=1..1 root cond=str_beginswith:a"},
      {"a [fillcolor=orange]", "inst=a op=a args=0[||] rep=1..1 root cond=str_beginswith:a"},
      {"a [fillcolor=\"orange\"]", "inst=a op=a args=0[||] rep=1..1 root cond=str_beginswith:a"},
      {"a [fillcolor=red]", "inst=a op=a args=0[||] rep=1..1 cond=str_beginswith:a"},
      {"a [\"root\"=1, ROOT=1]", "inst=a op=a args=0[||] rep=1..1 cond=str_beginswith:a"},
      {"a [address=0x401000]", "inst=a op=a args=0[||] rep=1..1 addr=4198400 cond=str_beginswith:a"},
      {"a [address=4294967295]", "inst=a op=a args=0[||] rep=1..1 addr=4294967295 cond=str_beginswith:a"},
      {"a [addr=0x140001000]", "inst=a op=a args=0[||] rep=1..1 addr=5368713216 cond=str_beginswith:a"},
      {"a [addr=\"-1\"]", "inst=a op=a args=0[||] rep=1..1 addr=18446744073709551615 cond=str_beginswith:a"},
      {"a [addr=0x1ffffffffffffffff]", "inst=a op=a args=0[||] rep=1..1 addr=18446744073709551615 cond=str_beginswith:a"},
      {"a [address=010]", "inst=a op=a args=0[||] rep=1..1 addr=8 cond=str_beginswith:a"},
      {"a [address=abc]", "inst=a op=a args=0[||] rep=1..1 addr=0 cond=str_beginswith:a"},
      {"a [minchildren=4294967295, maxchildren=2]", "inst=a op=a args=0[||] rep=1..1 children=2147483647..2 cond=str_beginswith:a"},
      {"a [minfathers=1, maxfathers=\"-1\"]", "inst=a op=a args=0[||] rep=1..1 fathers=1..18446744073709551615 cond=str_beginswith:a"},
      {"a [getid=X, getid=Y, color=blue]", "inst=a op=a args=0[||] rep=1..1 getid=X color=blue cond=str_beginswith:a"},
      {"a [label=\"\"]", "inst= op= args=0[||] rep=1..1 cond=not(true)"},
      {"a [cond=true]", "inst=a op=a args=0[||] rep=1..1 cond=true"},
      {"a [label=\"\", cond=true]", "inst= op= args=0[||] rep=1..1 cond=true"},
      {"a [cond=true, cond=false]", "inst=a op=a args=0[||] rep=1..1 cond=true"},
      {"a [cond=\"opcode is mov\", condition=\"opcode is add\"]", "inst=a op=a args=0[||] rep=1..1 cond=str_equals:mov"},
      {"a [shape=box, x=1]", "inst=a op=a args=0[||] rep=1..1 cond=str_beginswith:a"},
  };
  for (const Case& c : cases) {
    GraphList* list = nullptr;
    Captured cap = capture([&] { list = read_text("digraph { " + c.statement + " }"); });
    // No row may produce a message. Unknown options such as shape=box, repeated options and
    // numbers with trailing letters are all accepted silently.
    EXPECT_EQ(cap.err + cap.out, "") << c.statement;
    // This has to stop the test rather than only record a failure, because the next line goes
    // straight to the first node of the first graph.
    ASSERT_TRUE(list != nullptr && list->graphs.size() == 1 && list->graphs[0]->node_count == 1) << c.statement;
    EXPECT_EQ(render(list->graphs[0]->nodes[0]), c.info) << c.statement;
    free_graph_list(list);
  }
}

// The node `id` of `g` with `options` (consumed) interpreted as the grammar
// does.
GraphNode* interpreted(Graph* g, DotOptionList* options, const char* id) {
  // The node is created for g but not added to it, so g doesn't free it: callers release it with
  // free_node before they free the graph. A null option list is allowed and stands for a statement
  // without attributes.
  return interpret_node_attributes(g, options, create_node(g, id));
}

// Tabs cannot stand in a quoted value of a file, but other writers of option
// lists may hand them over: only the space character splits.
TEST(Expression, OnlyTheSpaceCharacterSplits) {
  auto* list = new DotOptionList();
  // The value is given without quotes, as plain text. Its only separator before the comma is a
  // tab, so the scanner plays no part in the result.
  list->options.push_back(new DotOption{"inst", "op\tw,x"});
  Graph* g = create_graph();
  GraphNode* n = interpreted(g, list, "a");
  // With no space to end the opcode, the whole text including the comma becomes the opcode and no
  // argument is found. Splitting at any blank would give op and two arguments instead.
  EXPECT_EQ(render(n), "inst=op\tw,x op=op\tw,x args=0[||] rep=1..1 cond=str_beginswith:op\tw,x");
  free_node(n);
  free_graph(g);
}

TEST(Expression, DefaultConditionLeaves) {
  Graph* g = create_graph();
  GraphNode* n = interpreted(g, nullptr, "mov");
  const ConditionNode* c = n->condition;
  ASSERT_NE(c, nullptr);
  // The node is the only holder of this leaf, so free_node below releases it for good and c must
  // not be used afterwards.
  EXPECT_EQ(c->ref_count, 1u);
  EXPECT_TRUE(c->children.empty());
  EXPECT_EQ(c->comparison_fun, STR_BEGINSWITH);
  // Both sides name the instruction field and no literal is stored. The text to compare is taken
  // from the node's info when it is needed, which lets one leaf serve nodes with different
  // instructions.
  EXPECT_EQ(c->value_field, Field::INST);
  EXPECT_EQ(c->test_field, Field::INST);
  // The flags are joined into one check, so a single flag left set is enough to fail it.
  EXPECT_FALSE(c->has_literal || c->value_owned || c->value_from_test || c->bb_end_test || c->has_bound_info);
  free_node(n);

  auto* empty_label = new DotOptionList();
  // The value is two quote characters, the form in which the scanner hands over an empty quoted
  // text. The interpreter has to see through the quotes to find the label empty.
  empty_label->options.push_back(new DotOption{"label", "\"\""});
  n = interpreted(g, empty_label, "a");
  c = n->condition;
  // An empty instruction would be a prefix of every other one, so the default changes from a leaf
  // to a negation around a leaf that is true: a condition that matches nothing. The size is
  // asserted because children[0] is read next.
  ASSERT_EQ(c->children.size(), 1u);
  EXPECT_EQ(c->unary_fun, UNARY_NOT);
  EXPECT_EQ(c->children[0]->comparison_fun, CMP_TRUE);
  EXPECT_EQ(c->children[0]->value_field, Field::NONE);
  EXPECT_EQ(c->children[0]->test_field, Field::NONE);
  free_node(n);
  free_graph(g);
}

}  // namespace
