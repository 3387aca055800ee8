// The patterns of a scan, compiled into one pattern tree.
//
// Ownership: a PatternSet owns its tree and the pattern graphs the tree's
// letters borrow; both live until the set is destroyed. Thread safety: built
// by one thread, then only read: any number of workers may match it at once.
#ifndef VORL_VORL_PATTERN_SET_H
#define VORL_VORL_PATTERN_SET_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pattern_check/metadata.h"

struct Graph;
class ParcoursNode;

struct PatternInfo {
  std::string name;  // the digraph's name as written (the key of the counts)
  std::string file;  // the file it was read from
  PatternMetadata metadata;  // from the comments above its digraph; empty without a selection
};

// Which pattern files and graphs a scan uses (the check's verdict, the tag
// selection) and their metadata. Asked by the thread building the set; not
// owned by it.
class PatternSelection {
 public:
  virtual ~PatternSelection() = default;
  // False: the file (as given or found below a directory) is not read.
  virtual bool uses_file(const std::string& file) const = 0;
  // False: the graph is left out without a word (the selection has said
  // why, if anything). True: `metadata` is filled in.
  virtual bool uses_pattern(const std::string& file, const std::string& name, PatternMetadata* metadata) const = 0;
};

class PatternSet {
 public:
  PatternSet();
  ~PatternSet();
  PatternSet(const PatternSet&) = delete;
  PatternSet& operator=(const PatternSet&) = delete;

  // Reads the pattern file or the directory (every .vorlp below it, in name
  // order) at `path` and adds its patterns in file order, as vorl-match adds
  // the patterns of its pattern files. A file that cannot be read, holds no
  // graph, or a pattern that cannot be walked from its root is a failure: a
  // line on standard error, and `failures` grows. A duplicate of a pattern
  // already added is left out with a warning (unless `quiet`).
  void add_path(const std::string& path, bool quiet);
  // Consulted by add_path from now on; null: every file and graph is used.
  void set_selection(const PatternSelection* selection) { selection_ = selection; }

  const ParcoursNode& tree() const { return *tree_; }
  uint64_t max_nodes() const { return max_nodes_; }
  // The patterns added, in the order they were added.
  const std::vector<PatternInfo>& patterns() const { return patterns_; }
  // The file of the first pattern added under `name`.
  const std::string& file_of(const std::string& name) const;
  // The first pattern added under `name`, or null.
  const PatternInfo* info_of(const std::string& name) const;
  uint64_t failures() const { return failures_; }
  bool empty() const { return patterns_.empty(); }

 private:
  void add_file(const std::string& path, bool quiet);

  const PatternSelection* selection_ = nullptr;
  ParcoursNode* tree_;
  std::vector<Graph*> graphs_;
  std::vector<PatternInfo> patterns_;
  std::map<std::string, std::string> file_by_name_;
  std::map<std::string, size_t> first_index_;  // into patterns_
  uint64_t max_nodes_ = 0;
  uint64_t failures_ = 0;
};

#endif
