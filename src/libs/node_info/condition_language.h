// The facts of the condition language in one place: which NodeInfo field each
// selector names and what kind of value it holds, which keys a condition text
// may use, and for each comparison function its name, the kind of its
// operands and the operator written for it.
//
// A new key is one row of kKeys; a new comparison is one row of
// kComparisons (plus its case in compare_values, node_eval/evaluate.cpp);
// a new field is one row of kFields and one case of read_field. Everything
// else (parser, text form, evaluation, the matcher's condition keys) reads
// these tables.
//
// read_field is the only code that knows how a NodeInfo holds its fields:
// every reader of a condition field goes through it, so a change of the
// record's layout touches that function alone.
//
// The tables are constants; read_field only reads. Both are safe from any
// number of threads.
#ifndef VORL_NODE_INFO_CONDITION_LANGUAGE_H
#define VORL_NODE_INFO_CONDITION_LANGUAGE_H

#include <cstdint>
#include <string_view>

#include "node_info/condition.h"
#include "node_info/node_info.h"

struct NodeInfo;

// What a field or a comparison's operands hold. BOOL is a byte shown as
// "true"/"false"; NONE is a comparison without a value.
enum class ValueKind { NONE, TEXT, NUMBER, BYTE, BOOL };

// How the value text of a number key is read.
enum class NumberReader { NONE, ADDRESS_HEX, LONG_HEX, LONG_DECIMAL };

struct FieldRow {
  Field field;
  const char* name;
  ValueKind kind;
  NumberReader reader;  // for values written against this field
};

// Indexed by Field (Field::NONE first).
extern const FieldRow kFields[10];

struct KeyRow {
  const char* key;  // as written in a condition text
  Field field;
};

extern const KeyRow kKeys[14];

struct ComparisonRow {
  const char* name;       // the text form's name (comparison_fun_names)
  ValueKind kind;         // of the literal and of the compared field
  const char* written;    // the operator of a condition text; null: none
};

// Indexed by ComparisonFun.
extern const ComparisonRow kComparisons[18];

// A field's value as read from a record: texts are views into the record,
// valid while it lives; numbers and the nargs byte are in `number`.
struct FieldValue {
  std::string_view text;
  uint64_t number = 0;
};

// The value of field `f` of `info`; Field::NONE gives the empty text and 0.
// Inline: matching reads fields at every condition leaf it evaluates.
inline FieldValue read_field(const NodeInfo& info, Field f) {
  FieldValue v;
  switch (f) {
    case Field::INST: v.text = info.inst; break;
    case Field::OPCODE: v.text = info.opcode; break;
    case Field::ARG1: v.text = info.arg1; break;
    case Field::ARG2: v.text = info.arg2; break;
    case Field::ARG3: v.text = info.arg3; break;
    case Field::NARGS: v.number = info.nargs; break;
    case Field::ADDRESS: v.number = info.address; break;
    case Field::NCHILDREN: v.number = info.nchildren; break;
    case Field::NFATHERS: v.number = info.nfathers; break;
    case Field::NONE: break;
  }
  return v;
}

// The row of `key`, or null for a key the language does not have.
const KeyRow* find_key(std::string_view key);

// The comparison written `op` between a field of kind `kind` and a value;
// -1 when the kind has no such operator.
int32_t find_comparison(ValueKind kind, std::string_view op);

// The kind of comparison `fun`'s operands; NONE for an unknown function too.
ValueKind comparison_kind(int32_t fun);

// Whether `fun` is one of the comparison functions of kComparisons.
inline bool known_comparison(int32_t fun) { return fun >= 0 && fun < 18; }

#endif
