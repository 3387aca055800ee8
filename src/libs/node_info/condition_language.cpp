#include "node_info/condition_language.h"

#include "node_info/node_info.h"

// Rows stand in the order of the Field enumerators, because a row's position is its index; a field
// inserted in the enum needs its row at the same place.
const FieldRow kFields[10] = {
    {Field::NONE, "none", ValueKind::NONE, NumberReader::NONE},
    {Field::INST, "inst", ValueKind::TEXT, NumberReader::NONE},
    {Field::OPCODE, "opcode", ValueKind::TEXT, NumberReader::NONE},
    {Field::NARGS, "nargs", ValueKind::BYTE, NumberReader::LONG_DECIMAL},
    {Field::ARG1, "arg1", ValueKind::TEXT, NumberReader::NONE},
    {Field::ARG2, "arg2", ValueKind::TEXT, NumberReader::NONE},
    {Field::ARG3, "arg3", ValueKind::TEXT, NumberReader::NONE},
    // Addresses of 64-bit programs do not fit the 32-bit reader.
    {Field::ADDRESS, "address", ValueKind::NUMBER, NumberReader::ADDRESS_HEX},
    {Field::NCHILDREN, "nchildren", ValueKind::NUMBER, NumberReader::LONG_HEX},
    {Field::NFATHERS, "nfathers", ValueKind::NUMBER, NumberReader::LONG_HEX},
};

// Several spellings may share a field, but a key should appear once: the search stops at the first
// match, so a second row for it would never be reached.
const KeyRow kKeys[14] = {
    {"inst", Field::INST},         {"instruction", Field::INST},   {"op", Field::OPCODE},
    {"opcode", Field::OPCODE},     {"arg1", Field::ARG1},          {"arg2", Field::ARG2},
    {"arg3", Field::ARG3},         {"addr", Field::ADDRESS},       {"address", Field::ADDRESS},
    {"nf", Field::NFATHERS},       {"nfathers", Field::NFATHERS},  {"nc", Field::NCHILDREN},
    {"nchildren", Field::NCHILDREN}, {"nargs", Field::NARGS},
};

// The comparison functions take the value first and the field second, so
// "field < value" is stored as "value > field": the operator written for
// "gt" is "<".
constexpr ComparisonRow kComparisons[18] = {
    {"str_equals", ValueKind::TEXT, "is"},
    {"str_contains", ValueKind::TEXT, "contains"},
    {"str_beginswith", ValueKind::TEXT, "beginswith"},
    {"str_regex", ValueKind::TEXT, "regex"},
    {"true", ValueKind::NONE, nullptr},
    {"false", ValueKind::NONE, nullptr},
    // No key of the language is a bool; the two rows exist all the same.
    {"bool_test_true", ValueKind::NONE, nullptr},
    {"bool_equals", ValueKind::BOOL, nullptr},
    {"vsizet_equals", ValueKind::NUMBER, "=="},
    {"vsizet_gt", ValueKind::NUMBER, "<"},
    {"vsizet_geq", ValueKind::NUMBER, "<="},
    {"vsizet_lt", ValueKind::NUMBER, ">"},
    {"vsizet_leq", ValueKind::NUMBER, ">="},
    {"uint8t_equals", ValueKind::BYTE, "=="},
    {"uint8t_gt", ValueKind::BYTE, "<"},
    {"uint8t_geq", ValueKind::BYTE, "<="},
    {"uint8t_lt", ValueKind::BYTE, ">"},
    {"uint8t_leq", ValueKind::BYTE, ">="},
};

// Names fixed by the dump format: the name column of the table.
const char* const comparison_fun_names[18] = {
    kComparisons[0].name,  kComparisons[1].name,  kComparisons[2].name,
    kComparisons[3].name,  kComparisons[4].name,  kComparisons[5].name,
    kComparisons[6].name,  kComparisons[7].name,  kComparisons[8].name,
    kComparisons[9].name,  kComparisons[10].name, kComparisons[11].name,
    kComparisons[12].name, kComparisons[13].name, kComparisons[14].name,
    kComparisons[15].name, kComparisons[16].name, kComparisons[17].name,
};

// The match is exact and case-sensitive. The returned pointer refers to the constant table, so it
// stays valid and is not to be freed.
const KeyRow* find_key(std::string_view key) {
  for (const KeyRow& row : kKeys) {
    if (key == row.key) return &row;
  }
  return nullptr;
}

int32_t find_comparison(ValueKind kind, std::string_view op) {
  for (int32_t fun = 0; fun < 18; ++fun) {
    const ComparisonRow& row = kComparisons[fun];
    // The kind decides between rows written alike: "<" gives 9 (vsizet_gt) for NUMBER but 14
    // (uint8t_gt) for BYTE. The null test must precede the comparison, since a string_view cannot
    // be built from a null pointer.
    if (row.kind == kind && row.written != nullptr && op == row.written) return fun;
  }
  return -1;
}

ValueKind comparison_kind(int32_t fun) {
  // The range check comes before the indexing, so the -1 of a failed find_comparison yields NONE
  // instead of reading outside the table. Functions 4 to 6 give NONE too, so callers that must
  // tell them apart ask known_comparison first, as append_value does.
  return known_comparison(fun) ? kComparisons[fun].kind : ValueKind::NONE;
}
