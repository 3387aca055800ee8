// Worker threads evaluate the same pattern trees at once; run under
// ThreadSanitizer this must report nothing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "node_info/condition_parser.h"
#include "node_eval/evaluate.h"
#include "node_info/node_info.h"

namespace {

TEST(EvaluateThreads, FourThreadsShareOneTree) {
  ConditionNode* cn = parse_condition(
      "(opcode regex 'j[a-z]*' or inst contains eax) and not (nargs == 3) and address < ffff");
  std::vector<NodeInfo> records(64);
  std::vector<char> expected(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    NodeInfo& r = records[i];
    // The moduli 3 and 4 mix the cases: record 4 is "mov eax" with nargs 0 at 0x4000 and matches,
    // record 3 fails on nargs 3, and from record 16 on the address, 0x10000, is beyond ffff.
    r.opcode = (i % 3 == 0) ? "jz" : (i % 3 == 1) ? "mov" : "J";
    r.inst = r.opcode + ((i % 4 == 0) ? " eax" : " ebx");
    r.nargs = static_cast<uint8_t>(i % 4);
    r.address = i * 0x1000;
    expected[i] = evaluate_condition(cn, &r, &r, nullptr);
  }
  // Each thread writes only its own element, so the counters need no lock.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run; the shared data is
    // only read.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < records.size(); ++i) {
          if (evaluate_condition(cn, &records[i], &records[i], nullptr) != (expected[i] != 0)) {
            ++mismatches[t];
          }
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
  release(cn);
}

}  // namespace
