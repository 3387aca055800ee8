// Benchmark of condition evaluation: every condition of the given pattern
// files against every instruction of a test graph, as the matchers do from
// each start node. Prints evaluations per second with the expressions of
// "str_regex" leaves compiled once (as the parser keeps them) and compiled at
// every evaluation (for comparison).
//
//   node_eval_bench TEST.vorlcfg PATTERN.vorlp...
//
// The files are read with a line scan of node statements, enough for the
// corpus files, so the benchmark does not depend on the DOT reader.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "node_info/internal/compiled_regex.h"
#include "node_info/condition_parser.h"
#include "node_eval/evaluate.h"
#include "node_info/node_info.h"
#include "base/read_long.h"

namespace {

// The attributes of a node statement line: name=value or name="value".
std::vector<std::pair<std::string, std::string>> attributes(const std::string& line) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = line.find('[');
  if (i == std::string::npos) return out;
  ++i;
  while (i < line.size() && line[i] != ']') {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
    const std::size_t eq = line.find('=', i);
    if (eq == std::string::npos) break;
    std::string name = line.substr(i, eq - i);
    i = eq + 1;
    std::string value;
    if (i < line.size() && line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      value = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      const std::size_t end = line.find_first_of(",]", i);
      value = line.substr(i, end - i);
      i = end;
    }
    out.emplace_back(name, value);
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void drop_compiled(ConditionNode* cn) {
  free_regex(cn->regex);
  cn->regex = nullptr;
  for (ConditionNode* c : cn->children) drop_compiled(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: node_eval_bench TEST.vorlcfg PATTERN.vorlp...\n");
    return 2;
  }
  std::vector<NodeInfo> records;
  {
    std::ifstream in(argv[1]);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] != '"' || line.find(" -> ") != std::string::npos) continue;
      NodeInfo n;
      for (const auto& a : attributes(line)) {
        if (a.first == "inst") n.inst = a.second;
        if (a.first == "opcode") n.opcode = a.second;
        if (a.first == "arg1") n.arg1 = a.second, ++n.nargs;
        if (a.first == "arg2") n.arg2 = a.second, ++n.nargs;
        if (a.first == "arg3") n.arg3 = a.second, ++n.nargs;
        if (a.first == "address") n.address = read_address(a.second, 0);
      }
      records.push_back(n);
    }
  }
  std::vector<ConditionNode*> conds;
  std::vector<ConditionNode*> fresh;
  std::size_t regex_conds = 0;
  for (int f = 2; f < argc; ++f) {
    std::ifstream in(argv[f]);
    std::string line;
    while (std::getline(in, line)) {
      for (const auto& a : attributes(line)) {
        if (a.first != "cond" && a.first != "condition") continue;
        conds.push_back(parse_condition(a.second));
        fresh.push_back(parse_condition(a.second));
        drop_compiled(fresh.back());
        regex_conds += a.second.find("regex") != std::string::npos;
      }
    }
  }
  std::printf("%zu test records, %zu conditions (%zu with regex)\n", records.size(), conds.size(),
              regex_conds);
  NodeInfo pattern;
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<ConditionNode*>& set = pass == 0 ? conds : fresh;
    std::size_t hits = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (ConditionNode* cn : set) {
      for (const NodeInfo& r : records) hits += evaluate_condition(cn, &pattern, &r, nullptr);
    }
    const double s = seconds_since(t0);
    const double evals = static_cast<double>(set.size()) * static_cast<double>(records.size());
    std::printf("%s: %.0f evaluations in %.3f s = %.1f M evaluations/s (%zu true)\n",
                pass == 0 ? "regex compiled once      " : "regex compiled every time", evals, s,
                evals / s / 1e6, hits);
  }
  for (ConditionNode* cn : conds) release(cn);
  for (ConditionNode* cn : fresh) release(cn);
  return 0;
}
