// Where a graph keeps its nodes, their records and their texts.
//
// Everything is carved out of large blocks that are freed together with the
// graph: a test graph of millions of instructions costs a few allocations,
// not a few per node. Texts are kept once each while the graph is being
// built (instructions, opcodes and operands repeat endlessly); the table that
// finds them again is dropped when the graph is finished. One thread at a
// time.
#ifndef VORL_DOTPARSER_GRAPH_STORAGE_H
#define VORL_DOTPARSER_GRAPH_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "node_info/node_text.h"

struct GraphStorage {
  // `bytes` of room aligned for pointers and 64-bit numbers; never given
  // back before the graph is freed.
  void* allocate(std::size_t bytes);
  // A copy of `text`, the same one for equal texts until finish_building.
  NodeText keep(std::string_view text);
  // Room in the table of kept texts for `n` of them.
  void expect_texts(std::size_t n);
  // A copy of `text` shared with an equal text kept lately, if there was
  // one; else a new one, not entered in the table. For texts that are
  // mostly unique (instruction texts hold addresses and numbers): the
  // frequent ones are still kept once, and the table does not grow by one
  // entry per node.
  NodeText keep_common(std::string_view text);
  // A copy of `text` that is not looked for again (identifiers, which are
  // unique in a graph).
  NodeText keep_once(std::string_view text);
  // Has keep work as keep_common, without a table: for a storage that sees
  // a slice of a graph's texts, where the table would find few texts again
  // and cost about as much memory as it saves. Call before the first keep.
  void keep_recent_only() { recent_only_ = true; }
  // Drops the table of kept texts: no text is added after this.
  void finish_building();
  // Takes over every block of `other`, which keeps nothing afterwards: what
  // was made there lives as long as this storage. Its table of texts goes.
  void adopt(GraphStorage* other);

 private:
  // A kept text: part of its hash (never 0, which marks a free entry) and
  // its place in texts_.
  struct Entry {
    uint32_t hash = 0;
    uint32_t index = 0;
  };
  void grow_table(std::size_t size);
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_block_ = std::size_t{1} << 12;
  std::vector<Entry> table_;  // open addressing
  std::vector<NodeText> texts_;  // every text kept, in order
  // The last text kept or found for each of a few thousand hash values:
  // small enough to stay in the processor's cache, it answers for the
  // opcodes, registers and common instructions without a look into the
  // table.
  struct Recent {
    uint32_t hash = 0;
    NodeText text;
  };
  std::vector<Recent> recent_;
  bool recent_only_ = false;
};

#endif
