#include "dotparser/expression.h"

#include "dotparser/internal/graph_build.h"
#include "dotparser/internal/graph_storage.h"

#include <string>
#include <string_view>
#include <utility>

#include "node_info/condition.h"
#include "node_info/condition_parser.h"
#include "base/read_long.h"

using namespace std::string_view_literals;

namespace {

// Attribute values are compared and stored without their quote characters,
// wherever these stand; nothing else (backslashes included) is touched.
void strip_quotes(std::string& value) {
  std::size_t k = 0;
  for (char c : value)
    if (c != '"') value[k++] = c;
  value.resize(k);
}

uint64_t number(const std::string& v) { return widen_long(read_long(v, 0)); }

struct Flags {
  bool inst_seen = false;
  bool cond_filled = false;
  bool repeat_min_set = false;
  bool repeat_max_set = false;
  bool arg1_seen = false;
  bool arg2_seen = false;
  bool arg3_seen = false;
};

void set_arg(Graph* g, NodeText& field, bool& seen, uint8_t& nargs, const std::string& v) {
  if (seen) return;
  field = keep_text(g, v);
  ++nargs;
  seen = true;
}

void apply_repeat(NodeInfo* info, Flags& f, const std::string& v) {
  if (v == "*") {
    info->minrepeat = 0;
    info->has_maxrepeat = false;
  } else if (v == "+") {
    info->minrepeat = 1;
    info->has_maxrepeat = false;
  } else if (v == "++") {
    info->minrepeat = 2;
    info->has_maxrepeat = false;
  } else if (v == "?") {
    info->minrepeat = 0;
    info->maxrepeat = 1;
    info->has_maxrepeat = true;
    f.repeat_min_set = true;
    f.repeat_max_set = true;
  } else {
    const uint64_t n = number(v);
    info->minrepeat = n;
    info->maxrepeat = n;
    info->has_maxrepeat = true;
    f.repeat_min_set = true;
    f.repeat_max_set = true;
  }
}

void set_condition(GraphNode* node, ConditionNode* cn) {
  release(node->condition);
  node->condition = cn;
}

// The texts a field keeps are kept with the graph. The attribute names and
// their meanings are fixed by the file-format contract.
void apply_attribute(Graph* g, GraphNode* node, Flags& f, std::string_view name, const std::string& v) {
  NodeInfo* info = node->info;
  if (name == "label"sv) {
    if (!f.inst_seen) info->inst = keep_text(g, v);
  } else if (name == "cond"sv || name == "condition"sv) {
    set_condition(node, parse_condition(v));
    f.cond_filled = true;
  } else if (name == "root"sv) {
    info->is_root = true;
  } else if (name == "fillcolor"sv) {
    if (v == "orange") info->is_root = true;
  } else if (name == "inst"sv || name == "instruction"sv) {
    info->inst = keep_text(g, v);
    f.inst_seen = true;
  } else if (name == "op"sv || name == "opcode"sv) {
    info->opcode = keep_text(g, v);
  } else if (name == "repeat"sv) {
    apply_repeat(info, f, v);
  } else if (name == "minrepeat"sv) {
    info->minrepeat = number(v);
    f.repeat_min_set = true;
  } else if (name == "maxrepeat"sv) {
    if (v != "none") {
      info->has_maxrepeat = true;
      info->maxrepeat = number(v);
      f.repeat_max_set = true;
    }
  } else if (name == "lazyrepeat"sv) {
    info->lazyrepeat = (v == "true");
  } else if (name == "minchildren"sv) {
    info->minchildren = number(v);
  } else if (name == "maxchildren"sv) {
    info->has_maxchildren = true;
    info->maxchildren = number(v);
  } else if (name == "minfathers"sv) {
    info->minfathers = number(v);
  } else if (name == "maxfathers"sv) {
    info->has_maxfathers = true;
    info->maxfathers = number(v);
  } else if (name == "getid"sv) {
    info->has_getid = true;
    info->getid = keep_text(g, v);
  } else if (name == "color"sv) {
    info->color = keep_text(g, v);
  } else if (name == "addr"sv || name == "address"sv) {
    // 64-bit programs load far above 2 GiB, so addresses do not saturate at
    // the 32-bit bound the other numbers keep.
    info->has_address = true;
    info->address = read_address(v, 0);
  } else if (name == "arg1"sv) {
    set_arg(g, info->arg1, f.arg1_seen, info->nargs, v);
  } else if (name == "arg2"sv) {
    set_arg(g, info->arg2, f.arg2_seen, info->nargs, v);
  } else if (name == "arg3"sv) {
    set_arg(g, info->arg3, f.arg3_seen, info->nargs, v);
  }
}

// Without "cond", a node asks for test instructions that begin with its own
// instruction text; an explicitly empty text asks for nothing at all. The
// first leaf reads the node's own record and holds no literal, so one such
// leaf may serve many nodes.
ConditionNode* default_condition(const NodeInfo* info, ConditionNode* shared_prefix) {
  if (!info->inst.empty()) {
    if (shared_prefix != nullptr) {
      retain(shared_prefix);
      return shared_prefix;
    }
    return make_inst_prefix_leaf();
  }
  auto* leaf = new ConditionNode();
  leaf->comparison_fun = CMP_TRUE;
  return make_unary({leaf}, UNARY_NOT);
}

// Opcode and arguments from an instruction text such as "add esp , 4": the
// opcode ends at the first blank; the arguments follow, split at commas, each
// without its leading blanks (trailing blanks stay), at most three.
void split_inst(GraphStorage* storage, NodeInfo* info) {
  const std::string_view inst = info->inst;
  if (inst.empty() || (!info->opcode.empty() && info->nargs != 0)) return;
  const std::size_t blank = inst.find(' ');
  if (info->opcode.empty()) info->opcode = blank == std::string_view::npos ? info->inst : storage->keep(inst.substr(0, blank));
  if (info->nargs != 0 || blank == std::string_view::npos) return;
  std::size_t start = inst.find_first_not_of(' ', blank);
  NodeText* args[3] = {&info->arg1, &info->arg2, &info->arg3};
  for (NodeText* arg : args) {
    if (start == std::string_view::npos) break;
    const std::size_t comma = inst.find(',', start);
    if (comma == std::string_view::npos) {
      *arg = storage->keep(inst.substr(start));
      ++info->nargs;
      break;
    }
    *arg = storage->keep(inst.substr(start, comma - start));
    ++info->nargs;
    start = inst.find_first_not_of(' ', comma + 1);
  }
}

}  // namespace

ConditionNode* make_inst_prefix_leaf() {
  auto* leaf = new ConditionNode();
  leaf->comparison_fun = STR_BEGINSWITH;
  leaf->value_field = Field::INST;
  leaf->test_field = Field::INST;
  return leaf;
}

void apply_node_attributes(Graph* g, DotOptionList* options, GraphNode* node, ConditionNode* shared_prefix) {
  NodeInfo* info = node->info;
  info->lazyrepeat = false;
  info->inst = node->id;
  Flags f;
  if (options != nullptr) {
    for (DotOption* opt : options->options) {
      strip_quotes(opt->value);
      apply_attribute(g, node, f, opt->name, opt->value);
    }
  }
  if (f.repeat_min_set && !f.repeat_max_set) info->has_maxrepeat = false;
  if (!f.cond_filled) set_condition(node, default_condition(info, shared_prefix));
  if (!info->has_address) info->address = 0;
  split_inst(g->storage, info);
}

namespace {

// A value as the reader keeps it: without its quote characters. An
// instruction text is kept with keep_common, the rest with keep.
NodeText keep_value(GraphStorage* storage, std::string_view value, bool mostly_unique = false) {
  if (value.find('"') == std::string_view::npos)
    return mostly_unique ? storage->keep_common(value) : storage->keep(value);
  std::string v(value);
  strip_quotes(v);
  return mostly_unique ? storage->keep_common(v) : storage->keep(v);
}

// Reads nothing outside the node and `storage`: may run on any thread.
void fill_instruction_record(GraphStorage* storage, const InstructionFields& fields, NodeInfo* info) {
  info->lazyrepeat = false;
  info->inst = keep_value(storage, fields.inst, true);
  info->has_address = true;
  info->address = fields.address;
  info->opcode = keep_value(storage, fields.opcode);
  NodeText* args[3] = {&info->arg1, &info->arg2, &info->arg3};
  for (int k = 0; k < fields.nargs && k < 3; ++k) {
    *args[k] = keep_value(storage, fields.args[k]);
    ++info->nargs;
  }
  split_inst(storage, info);
}

}  // namespace

void apply_instruction_fields(Graph* g, const InstructionFields& fields, GraphNode* node,
                              ConditionNode* shared_prefix) {
  fill_instruction_record(g->storage, fields, node->info);
  set_condition(node, default_condition(node->info, shared_prefix));
}

bool fill_instruction_node(GraphStorage* storage, const InstructionFields& fields, GraphNode* node) {
  fill_instruction_record(storage, fields, node->info);
  if (!node->info->inst.empty()) return true;
  set_condition(node, default_condition(node->info, nullptr));
  return false;
}

GraphNode* interpret_node_attributes(Graph* g, DotOptionList* options, GraphNode* node) {
  apply_node_attributes(g, options, node, nullptr);
  free_option_list(options);
  return node;
}
