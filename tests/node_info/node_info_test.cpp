#include <gtest/gtest.h>

#include <functional>

#include "node_info/node_info.h"

namespace {

TEST(NodeInfo, DefaultsAreTheDocumentedOnes) {
  NodeInfo* n = create_node_info();
  EXPECT_EQ(n->inst, "");
  EXPECT_EQ(n->opcode, "");
  EXPECT_EQ(n->nargs, 0);
  // Joining the texts checks five fields at once: the result is empty only if each part is.
  EXPECT_EQ(n->arg1 + n->arg2 + n->arg3 + n->getid + n->color, "");
  EXPECT_FALSE(n->is_root || n->has_address || n->has_maxchildren || n->has_maxfathers ||
               n->lazyrepeat || n->has_getid);
  EXPECT_EQ(n->address + n->nchildren + n->nfathers + n->minchildren + n->maxchildren +
                n->minfathers + n->maxfathers,
            0u);
  EXPECT_EQ(n->minrepeat, 1u);
  EXPECT_EQ(n->maxrepeat, 1u);
  // The one flag that starts out true: with minrepeat and maxrepeat both 1, a default node stands
  // for exactly one instruction.
  EXPECT_TRUE(n->has_maxrepeat);
  free_node_info(n);
  // Freeing null has to be accepted as well.
  free_node_info(nullptr);
}

TEST(NodeInfo, CopyKeepsEveryField) {
  NodeInfo src;
  src.inst = "mov eax, ebx";
  src.has_getid = true;
  src.getid = "A";
  src.color = "red";
  src.lazyrepeat = true;
  src.opcode = "mov";
  src.arg2 = "ebx";
  NodeInfo* copy = copy_node_info(&src);
  EXPECT_TRUE(node_info_equal(copy, &src));
  // node_info_equal ignores color, lazyrepeat, opcode and arg2, so the check above would pass even
  // if the copy lost them; they are compared one by one.
  EXPECT_EQ(copy->color, "red");
  EXPECT_TRUE(copy->lazyrepeat);
  EXPECT_EQ(copy->opcode, "mov");
  EXPECT_EQ(copy->arg2, "ebx");
  free_node_info(copy);
}

struct EqualCase {
  const char* what;
  std::function<void(NodeInfo&)> change;
  bool equal;
};

// Each case changes a copy of the same base node. A row marked true proves that the field is
// ignored, a row marked false that it counts.
TEST(NodeInfo, EqualityComparesOnlyTheMergeFields) {
  const EqualCase cases[] = {
      {"opcode", [](NodeInfo& n) { n.opcode = "x"; }, true},
      {"nargs", [](NodeInfo& n) { n.nargs = 3; }, true},
      {"arg1", [](NodeInfo& n) { n.arg1 = "x"; }, true},
      {"arg3", [](NodeInfo& n) { n.arg3 = "x"; }, true},
      {"lazyrepeat", [](NodeInfo& n) { n.lazyrepeat = true; }, true},
      {"color", [](NodeInfo& n) { n.color = "x"; }, true},
      {"address without has_address", [](NodeInfo& n) { n.address = 5; }, true},
      {"maxchildren unbounded", [](NodeInfo& n) { n.maxchildren = 5; }, true},
      {"maxfathers unbounded", [](NodeInfo& n) { n.maxfathers = 5; }, true},
      {"maxrepeat unbounded",
       [](NodeInfo& n) {
         // Two changes in one row; values behind two cleared flags are compared at the end of the
         // next test.
         n.has_maxrepeat = false;
         n.maxrepeat = 7;
       },
       false},  // differs from the base in has_maxrepeat itself
      {"getid without has_getid", [](NodeInfo& n) { n.getid = "x"; }, true},
      {"inst", [](NodeInfo& n) { n.inst = "y"; }, false},
      {"inst length", [](NodeInfo& n) { n.inst += '\0'; }, false},
      {"is_root", [](NodeInfo& n) { n.is_root = true; }, false},
      {"has_address with address 0", [](NodeInfo& n) { n.has_address = true; }, false},
      {"nchildren", [](NodeInfo& n) { n.nchildren = 1; }, false},
      {"nfathers", [](NodeInfo& n) { n.nfathers = 1; }, false},
      {"minchildren", [](NodeInfo& n) { n.minchildren = 1; }, false},
      {"has_maxchildren", [](NodeInfo& n) { n.has_maxchildren = true; }, false},
      {"minfathers", [](NodeInfo& n) { n.minfathers = 1; }, false},
      {"has_maxfathers", [](NodeInfo& n) { n.has_maxfathers = true; }, false},
      {"minrepeat", [](NodeInfo& n) { n.minrepeat = 2; }, false},
      {"maxrepeat", [](NodeInfo& n) { n.maxrepeat = 2; }, false},
      {"has_getid", [](NodeInfo& n) { n.has_getid = true; }, false},
  };
  for (const EqualCase& c : cases) {
    NodeInfo a;
    a.inst = "x";
    NodeInfo b = a;
    c.change(b);
    EXPECT_EQ(node_info_equal(&a, &b), c.equal) << c.what;
    // Swapping the arguments checks that the comparison is symmetric, also when only one side has
    // a flag set.
    EXPECT_EQ(node_info_equal(&b, &a), c.equal) << c.what;
  }
}

struct BoundedCase {
  const char* what;
  std::function<void(NodeInfo&, uint64_t)> set;
};

TEST(NodeInfo, BoundedFieldsCompareTheirValuesOnlyWhenPresent) {
  const BoundedCase cases[] = {
      {"address",
       [](NodeInfo& n, uint64_t v) {
         n.has_address = true;
         n.address = v;
       }},
      {"maxchildren",
       [](NodeInfo& n, uint64_t v) {
         n.has_maxchildren = true;
         n.maxchildren = v;
       }},
      {"maxfathers",
       [](NodeInfo& n, uint64_t v) {
         n.has_maxfathers = true;
         n.maxfathers = v;
       }},
      {"maxrepeat", [](NodeInfo& n, uint64_t v) { n.maxrepeat = v; }},
      {"getid",
       [](NodeInfo& n, uint64_t v) {
         n.has_getid = true;
         n.getid = std::to_string(v);
       }},
  };
  for (const BoundedCase& c : cases) {
    NodeInfo a, b, d;
    c.set(a, 4);
    c.set(b, 4);
    // a and b both hold 4 and must be equal; d has the same flag but holds 5, so only the value
    // can tell it apart.
    c.set(d, 5);
    EXPECT_TRUE(node_info_equal(&a, &b)) << c.what;
    EXPECT_FALSE(node_info_equal(&a, &d)) << c.what;
  }
  NodeInfo a, b;
  // The flag defaults to true, so it must be cleared on both sides before 3 and 9 may differ
  // unnoticed.
  a.has_maxrepeat = b.has_maxrepeat = false;
  a.maxrepeat = 3;
  b.maxrepeat = 9;
  EXPECT_TRUE(node_info_equal(&a, &b));
}

}  // namespace

// Bounds are kept in 32 bits: every value a file can give (a 32-bit number
// widened with its sign) must read back as the same 64-bit number.
TEST(NodeInfo, BoundsKeepEveryWidenedValue) {
  for (int64_t v : {0LL, 1LL, 2LL, 40LL, 2147483647LL, -1LL, -2LL, -2147483648LL}) {
    const uint64_t widened = static_cast<uint64_t>(v);
    NodeBound b{widened};
    EXPECT_EQ(static_cast<uint64_t>(b), widened) << v;
    NodeInfo* info = create_node_info();
    info->maxrepeat = widened;
    NodeInfo* copy = copy_node_info(info);
    EXPECT_EQ(copy->maxrepeat, widened);
    free_node_info(copy);
    free_node_info(info);
  }
}
