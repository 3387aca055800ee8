// A compiled expression refuses a subject that lacks its literal prefix
// without asking Boost. That is only right if Boost refuses every such
// subject too, and quietly (a match that throws would write the regex error).
// Checked on the expressions of the shipped patterns, on forms chosen to trip
// the prefix reader, and on random expressions over the characters that
// matter, against all short subjects over a small alphabet.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "node_info/condition.h"

namespace {

struct Outcome {
  bool matched = false;
  bool threw = false;
};

Outcome boost_whole_match(const boost::regex& re, const std::string& subject) {
  Outcome o;
  try {
    o.matched = boost::regex_match(subject, re, boost::match_default | boost::match_any);
  } catch (const std::exception&) {
    o.threw = true;
  }
  return o;
}

std::vector<std::string> subjects() {
  std::vector<std::string> all{""};
  const std::string alphabet = "ajx-";
  for (std::size_t start = 0, len = 1; len <= 4; ++len) {
    const std::size_t end = all.size();
    for (std::size_t i = start; i < end; ++i)
      for (char c : alphabet) all.push_back(all[i] + c);
    start = end;
  }
  for (const char* s : {"jne", "js", "cmovne", "set", "setne", "rax", "r12", "mov eax, ebx"}) all.push_back(s);
  return all;
}

void check(const std::string& expr, const std::vector<std::string>& subs) {
  boost::regex re;
  try {
    re.assign(expr);
  } catch (const std::exception&) {
    return;  // such leaves keep no compiled form and no prefix
  }
  const std::string prefix = literal_prefix_of(expr);
  for (const std::string& s : subs) {
    if (s.compare(0, prefix.size(), prefix) == 0) continue;
    const Outcome o = boost_whole_match(re, s);
    EXPECT_FALSE(o.matched || o.threw) << "'" << expr << "' (prefix '" << prefix << "') on '" << s << "'";
  }
}

TEST(RegexPrefix, TheShippedExpressionsAndTrickyForms) {
  const struct {
    const char* expr;
    const char* prefix;
  } cases[] = {
      {"j.*", "j"}, {"j(e|ne|s|ns)", "j"}, {"cmov[a-z]+", "cmov"}, {"r[0-9a-z]+", "r"},
      {"set[a-z]+", "set"}, {"jx*", "j"}, {"ja?", "j"}, {"ja{2}", "j"}, {"a|j", ""},
      {"ja|x", ""}, {"j(a|x)|x", ""}, {"j[|]x", "j"}, {"j\\|x", "j"}, {"j(?#|)x", "j"},
      {"\\Qj|\\E", ""}, {".j", ""}, {"(j)", ""}, {"^j", ""}, {"mov e[a-d]x, .*", "mov e"},
  };
  const std::vector<std::string> subs = subjects();
  for (const auto& c : cases) {
    EXPECT_EQ(literal_prefix_of(c.expr), c.prefix) << c.expr;
    check(c.expr, subs);
  }
}

TEST(RegexPrefix, RandomExpressions) {
  std::mt19937 rng(15);
  const std::string pieces[] = {"a", "j", "x", "-", ".", "*", "+", "?", "|", "(", ")", "[", "]",
                                "^", "$", "\\", "{2}", "(?:", "(?#", "[^a]", "\\Q", "\\E", "aj"};
  const std::vector<std::string> subs = subjects();
  int with_prefix = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string e;
    const int n = 1 + static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) e += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    if (!literal_prefix_of(e).empty()) ++with_prefix;
    check(e, subs);
  }
  EXPECT_GT(with_prefix, 300);
}

}  // namespace
