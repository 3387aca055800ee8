// The language table is read by the parser, the text form and evaluation:
// a row out of place would silently give a key the wrong field or an operator
// the wrong comparison, so its shape is checked here, and every key and
// operator is built through the parser and read back through the one field
// accessor.
#include <gtest/gtest.h>

#include <string>

#include "node_info/condition_language.h"
#include "node_info/condition_parser.h"
#include "node_info/node_info.h"
#include "test_util.h"

namespace {

TEST(ConditionLanguage, RowsSitAtTheirOwnIndex) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<int>(kFields[i].field), i) << kFields[i].name;
  for (int i = 0; i < 18; ++i) EXPECT_STREQ(kComparisons[i].name, comparison_fun_names[i]);
}

TEST(ConditionLanguage, EveryWrittenOperatorFindsItsOwnRow) {
  for (int32_t fun = 0; fun < 18; ++fun) {
    const ComparisonRow& row = kComparisons[fun];
    if (row.written == nullptr) continue;
    EXPECT_EQ(find_comparison(row.kind, row.written), fun) << row.name;
  }
  EXPECT_EQ(find_comparison(ValueKind::NUMBER, "!="), -1);
  EXPECT_EQ(find_comparison(ValueKind::TEXT, "=="), -1);
  EXPECT_EQ(find_comparison(ValueKind::BYTE, "is"), -1);
}

TEST(ConditionLanguage, ReadFieldGivesEachFieldOfTheRecord) {
  NodeInfo info;
  info.inst = "mov eax, ebx";
  info.opcode = "mov";
  info.arg1 = "eax";
  info.arg2 = "ebx";
  info.arg3 = "x";
  info.nargs = 2;
  info.address = 0x401000;
  info.nchildren = 3;
  info.nfathers = 4;
  EXPECT_EQ(read_field(info, Field::INST).text, "mov eax, ebx");
  EXPECT_EQ(read_field(info, Field::OPCODE).text, "mov");
  EXPECT_EQ(read_field(info, Field::ARG1).text, "eax");
  EXPECT_EQ(read_field(info, Field::ARG2).text, "ebx");
  EXPECT_EQ(read_field(info, Field::ARG3).text, "x");
  EXPECT_EQ(read_field(info, Field::NARGS).number, 2u);
  EXPECT_EQ(read_field(info, Field::ADDRESS).number, 0x401000u);
  EXPECT_EQ(read_field(info, Field::NCHILDREN).number, 3u);
  EXPECT_EQ(read_field(info, Field::NFATHERS).number, 4u);
  EXPECT_EQ(read_field(info, Field::NONE).text, "");
  EXPECT_EQ(read_field(info, Field::NONE).number, 0u);
}

// Every key with every operator of its kind gives a leaf on the key's field
// with the operator's comparison; operators of the other kinds are refused.
TEST(ConditionLanguage, EveryKeyTakesTheOperatorsOfItsKind) {
  for (const KeyRow& key : kKeys) {
    const ValueKind kind = kFields[static_cast<int>(key.field)].kind;
    for (int32_t fun = 0; fun < 18; ++fun) {
      const ComparisonRow& row = kComparisons[fun];
      if (row.written == nullptr) continue;
      ConditionNode* cn = nullptr;
      const std::string err = stderr_of([&] { cn = make_comparison(key.key, row.written, "1"); });
      const bool fits = row.kind == kind || find_comparison(kind, row.written) >= 0;
      if (fits) {
        EXPECT_EQ(err, "") << key.key << " " << row.written;
        EXPECT_EQ(cn->test_field, key.field) << key.key;
        EXPECT_EQ(comparison_kind(cn->comparison_fun), kind) << key.key << " " << row.written;
        EXPECT_EQ(std::string(kComparisons[cn->comparison_fun].written), row.written);
      } else {
        EXPECT_NE(err, "") << key.key << " " << row.written;
        EXPECT_EQ(cn->comparison_fun, CMP_FALSE);
      }
      release(cn);
    }
  }
}

}  // namespace
