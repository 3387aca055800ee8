// The parts of vorl scan below its command line: option parsing, the
// function context of graph files, shards, records formatted in parts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "vorl/function_index.h"
#include "vorl/graph_functions.h"
#include "vorl/record_format.h"
#include "vorl/scan_options.h"
#include "vorl/shard_resume.h"

namespace {

// Runs the parser as main would, with "scan" standing in the program-name slot. The argument list
// is taken by value because the parser gets writable char pointers into these strings, and they
// stay valid only until this function returns.
ParseOutcome parse(std::vector<std::string> args, ScanOptions* o, std::string* error) {
  args.insert(args.begin(), "scan");
  std::vector<char*> argv;
  // Pointers are taken only after the insert above, which shifts the strings and would leave
  // earlier pointers stale.
  for (std::string& a : args) argv.push_back(&a[0]);
  // The closing null mirrors argv[argc] in main; argc is taken from args, so it does not count
  // this entry.
  argv.push_back(nullptr);
  return parse_scan_options(static_cast<int>(args.size()), argv.data(), o, error);
}

TEST(ScanOptions, ConventionalForms) {
  ScanOptions o;
  std::string error;
  // "-qj3" bundles a flag with an option that carries its value, "t1" shows that options may still
  // follow a target, and "--" makes "-t2" a target instead of an option.
  ASSERT_EQ(parse({"-qj3", "-pA", "--patterns=B", "--format=ndjson", "t1", "--timeout", "2.5", "--max-filesize=99",
                   "--count", "--no-progress", "--shard=2/5", "--", "-t2"},
                  &o, &error),
            ParseOutcome::kRun)
      << error;
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.threads, 3u);
  EXPECT_EQ(o.pattern_paths, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(o.format, OutputFormat::kNdjson);
  EXPECT_EQ(o.targets, (std::vector<std::string>{"t1", "-t2"}));
  EXPECT_DOUBLE_EQ(o.timeout_seconds, 2.5);
  EXPECT_EQ(o.max_filesize, 99u);
  EXPECT_TRUE(o.count_only);
  EXPECT_EQ(o.progress, ProgressMode::kOff);
  // The index stays 1-based as typed, matching the range 1 to n that keep_shard is given in the
  // shard test.
  EXPECT_EQ(o.shard_index, 2u);
  EXPECT_EQ(o.shard_count, 5u);
  // Parsing twice in one process starts over.
  ScanOptions again;
  ASSERT_EQ(parse({"-p", "P", "x"}, &again, &error), ParseOutcome::kRun);
  EXPECT_EQ(again.targets, (std::vector<std::string>{"x"}));
  ScanOptions help;
  // The first deciding argument wins: an unknown option fails even though -h follows, and -h beats
  // a later --version.
  EXPECT_EQ(parse({"--bogus-later-ignored-not", "-h"}, &help, &error), ParseOutcome::kBad);
  EXPECT_EQ(parse({"-h", "--version"}, &help, &error), ParseOutcome::kHelp);
}

TEST(GraphFunctions, ReadsNodeAttributesOfWantedAddresses) {
  const std::string path = testing::TempDir() + "/vorl_functions.vorlcfg";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Decoys surround the real attributes: "function=" appears in a comment, inside a quoted
  // instruction and on an edge, and none of them may name a node. Node 0x20 has no offset, so
  // has_offset must stay false for it.
  std::fputs(
      "// function=fake in a comment\n"
      "digraph g {\n"
      "\"0x10\" [inst=\"call 0x40 <function=x>\", address=0x10, opcode=call, function=main, offset=0x0]\n"
      "\"0x15\" [inst=\"ret\", address=0x15, opcode=ret, function=\"std::sort\", offset=0x5]\n"
      "\"0x20\" [inst=\"nop\", address=0x20, opcode=nop, function=sub_20]\n"
      "\"0x30\" [inst=\"nop\", address=0x30, opcode=nop, function=other, offset=0x0]\n"
      "\"0x10\" -> \"0x15\" [childnumber=1, function=edge]\n"
      "}",
      f);
  std::fclose(f);
  FunctionIndex index;
  // 0x30 is left out of the wanted set although the file names its function, so its lookup must
  // fail below.
  ASSERT_TRUE(read_graph_functions(path, {0x10, 0x15, 0x20}, &index));
  std::remove(path.c_str());
  struct Case {
    uint64_t address;
    bool found;
    const char* name;
    bool has_offset;
    uint64_t offset;
  };
  for (const Case& c : {Case{0x10, true, "main", true, 0}, Case{0x15, true, "std::sort", true, 5},
                        Case{0x20, true, "sub_20", false, 0}, Case{0x30, false, "", false, 0}}) {
    // A fresh place for each case matters: the failed lookup of 0x30 is expected to leave an empty
    // name and a zero offset, not values from the case before.
    FunctionPlace p;
    EXPECT_EQ(index.place_of(c.address, &p), c.found) << c.address;
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.has_offset, c.has_offset);
    EXPECT_EQ(p.offset, c.offset);
  }
}

// Statements the reader does not take into the graph it matched must not
// name a function: comment lines, a repeated node statement, whatever
// follows the first digraph or a NUL byte.
TEST(GraphFunctions, OnlyTheStatementsTheReaderTakes) {
  const std::string node = "\"0x10\" [inst=\"nop\", address=0x10, opcode=nop, function=main, offset=0x0]\n";
  // Same address as the real node but another name and offset, so a wrongly accepted statement
  // shows up in either check.
  const std::string fake = "\"0x10\" [inst=\"nop\", address=0x10, opcode=nop, function=fake, offset=0x4]\n";
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text holds the real node first and the fake one where the reader does not take it. In the
  // fifth case substr drops the node's newline, so the closing brace and the second digraph share
  // its line.
  const Case cases[] = {
      {"comment line", "digraph g {\n" + node + "// " + fake + "}\n"},
      {"indented comment line", "digraph g {\n" + node + "   //" + fake + "}\n"},
      {"repeated statement", "digraph g {\n" + node + fake + "}\n"},
      {"second digraph", "digraph g {\n" + node + "}\ndigraph h {\n" + fake + "}\n"},
      {"closed on the node's line", "digraph g {\n" + node.substr(0, node.size() - 1) + " } digraph h { " + fake + "}"},
      {"after a NUL byte", "digraph g {\n" + node + std::string(1, '\0') + fake + "}\n"},
  };
  const std::string path = testing::TempDir() + "/vorl_functions_reader.vorlcfg";
  for (const Case& c : cases) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Written by length, since fputs would stop at the NUL byte and drop the fake statement that
    // the last case depends on.
    std::fwrite(c.text.data(), 1, c.text.size(), f);
    std::fclose(f);
    FunctionIndex index;
    ASSERT_TRUE(read_graph_functions(path, {0x10}, &index)) << c.what;
    FunctionPlace p;
    EXPECT_TRUE(index.place_of(0x10, &p)) << c.what;
    EXPECT_EQ(p.name, "main") << c.what;
    EXPECT_EQ(p.offset, 0u) << c.what;
  }
  std::remove(path.c_str());
}

// Starts are added out of order and finish() precedes the lookups. An address below the first
// start has no function; otherwise the nearest start at or below it wins, so 0x1fff gives "a" with
// offset 0x1fff - 0x1000 = 0xfff. Of two names at one start, the first added is kept.
TEST(FunctionIndex, NearestStartAtOrBelow) {
  FunctionIndex index;
  index.add_start(0x2000, "b");
  index.add_start(0x1000, "a");
  index.add_start(0x1000, "alias");
  index.finish();
  FunctionPlace p;
  EXPECT_FALSE(index.place_of(0xfff, &p));
  ASSERT_TRUE(index.place_of(0x1000, &p));
  EXPECT_EQ(p.name, "a");
  EXPECT_EQ(p.offset, 0u);
  ASSERT_TRUE(index.place_of(0x1fff, &p));
  EXPECT_EQ(p.name, "a");
  EXPECT_EQ(p.offset, 0xfffu);
  ASSERT_TRUE(index.place_of(0x2010, &p));
  EXPECT_EQ(p.name, "b");
  EXPECT_EQ(p.offset, 0x10u);
}

TEST(Shards, PartitionAnyList) {
  std::vector<Target> all;
  for (int i = 0; i < 500; ++i) all.push_back({"dir/file" + std::to_string(i), TargetKind::kUnknown, ""});
  for (uint64_t n : {1u, 3u, 8u}) {
    std::unordered_set<std::string> seen;
    size_t total = 0;
    for (uint64_t k = 1; k <= n; ++k) {
      // keep_shard trims the list in place, so every shard starts from its own copy of the full
      // list.
      std::vector<Target> part = all;
      keep_shard(&part, k, n);
      total += part.size();
      for (const Target& t : part) seen.insert(t.path);
    }
    // Together the two checks prove a partition: 500 distinct paths seen means none is lost, and a
    // total of 500 means none lands in two shards.
    EXPECT_EQ(total, all.size()) << n;
    EXPECT_EQ(seen.size(), all.size()) << n;
  }
  // The hash is fixed: shards chosen on one machine are those of another.
  EXPECT_EQ(path_hash(""), 14695981039346656037ull);
  // Both values are those of 64-bit FNV-1a: empty input returns the offset basis, and a byte is
  // xored in before the multiplication. Another hash would move paths between shards, so machines
  // running different builds could skip or repeat targets.
  EXPECT_EQ(path_hash("a"), 0xaf63dc4c8601ec8cull);
}

}  // namespace

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}

// Formatted on several threads, a record with many matches is still the
// record formatted in one piece, in every format and style; the pieces
// meet between matches, where a lost or doubled comma would show.
TEST(RecordParts, JoinIntoTheRecordOfOnePiece) {
  PatternSet patterns;
  ScanRecord r;
  r.result.path = "prog";
  r.format = "elf64";
  r.result.instructions = 1000;
  for (int i = 0; i < 40000; ++i) {
    MatchResult m;
    m.pattern = i % 3 == 0 ? "loop" : "xor";
    m.ordinal = static_cast<uint64_t>(i + 1);
    m.has_start = m.start_has_address = true;
    m.start_address = 0x1000 + static_cast<uint64_t>(i);
    m.start_inst = "xor eax, \"" + std::to_string(i);
    m.function.name = "f" + std::to_string(i / 7);
    BoundNode b;
    b.name = "n";
    b.address = m.start_address;
    b.has_address = true;
    b.inst = m.start_inst;
    m.nodes.assign(static_cast<std::size_t>(i % 3), b);
    r.result.matches.push_back(m);
  }
  r.result.count = r.result.matches.size();
  for (bool count_only : {false, true}) {
    FormatStyle style;
    style.count_only = count_only;
    for (unsigned threads : {1u, 3u, 8u}) {
      std::string one;
      append_json_record(one, r, patterns, style);
      std::vector<std::string> parts;
      json_record_parts(&parts, r, patterns, style, threads);
      EXPECT_TRUE(joined(parts) == one) << threads << " threads, json";
      if (threads > 1 && !count_only) {
        EXPECT_GT(parts.size(), 3u);
      }
      one.clear();
      append_text_record(one, r, style);
      parts.clear();
      text_record_parts(&parts, r, style, threads);
      EXPECT_TRUE(joined(parts) == one) << threads << " threads, text";
    }
  }
}

}  // namespace
