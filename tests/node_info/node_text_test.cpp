// NodeText: lengths on both sides of the short form's bound, texts with NUL
// bytes, comparisons and concatenation as a std::string would give them, and
// texts assigned by hand that outlive what they were made from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_info/node_text.h"

namespace {

TEST(NodeText, KeepsEveryLengthAndByte) {
  for (std::size_t n : {0u, 1u, 15u, 16u, 253u, 254u, 255u, 256u, 70000u}) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7 % 256);  // NULs and 0xFF included
    std::vector<char> room(NodeText::stored_size(n));
    const NodeText t = NodeText::store(room.data(), s);
    EXPECT_EQ(t.size(), n);
    EXPECT_EQ(t.view(), s) << n;
    NodeText by_hand;
    by_hand = s;
    EXPECT_EQ(by_hand.str(), s) << n;
  }
}

TEST(NodeText, ReadsLikeAString) {
  NodeText t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t, "");
  EXPECT_STREQ(t.data(), "");
  t = std::string("mov eax, 1");
  EXPECT_EQ(t, "mov eax, 1");
  EXPECT_EQ(std::string("mov eax, 1"), t);
  EXPECT_NE(t, "mov eax, 2");
  EXPECT_NE(t, "mov eax, 1 ");
  EXPECT_EQ("[" + t + "]", "[mov eax, 1]");
  EXPECT_EQ(t + std::string("!"), "mov eax, 1!");
  std::string s = "x ";
  s += t;
  EXPECT_EQ(s, "x mov eax, 1");
  const std::string copy = t;
  EXPECT_EQ(copy, "mov eax, 1");
  t += '!';
  EXPECT_EQ(t, "mov eax, 1!");
  NodeText u;
  u = "mov";
  EXPECT_TRUE(u < t);
}

TEST(NodeText, TextsAssignedByHandOutliveTheirSource) {
  NodeText t;
  {
    std::string source(300, 'a');
    t = source;
    source.assign(300, 'b');
  }
  EXPECT_EQ(t, std::string(300, 'a'));
  const NodeText shared = t;  // copies share the characters
  EXPECT_EQ(shared.data(), t.data());
}

}  // namespace
