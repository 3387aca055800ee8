/*
 * Reads pattern files and compiles their graphs into one tree, keeping the name and file of each
 * pattern that goes in. A path is a file or a directory, which is searched into a sorted list;
 * add_file then reads, checks and inserts graph by graph. Trouble with one file or pattern is
 * reported and counted, and the rest go on. The tree borrows from the graphs, so graphs_ holds
 * them until the destructor has freed the tree. A selection, when set, is asked first about files
 * and then about single graphs.
 */
#include "vorl/pattern_set.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "base/diag.h"
#include "dotparser/graph.h"
#include "dotparser/reader.h"

namespace fs = std::filesystem;

namespace {

bool has_pattern_extension(const std::string& name) {
  static const std::string kExt = ".vorlp";
  return name.size() >= kExt.size() && name.compare(name.size() - kExt.size(), kExt.size(), kExt) == 0;
}

void collect_pattern_files(const std::string& dir, std::vector<std::string>* out, std::string* error) {
  std::error_code ec;
  std::vector<std::string> names;
  fs::directory_iterator it(dir, ec);
  // increment reports through ec instead of throwing, and the loop tests ec first so that a failed
  // step ends it. The names are sorted afterwards because directory order is unspecified.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
  if (ec) {
    *error = dir + ": cannot list the directory: " + ec.message();
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir.back() == '/' ? dir + name : dir + "/" + name;
    std::error_code kind_ec;
    // Asks for the entry's own kind without following links, so a link to a directory is not
    // descended and cannot lead into a cycle. A link to a regular file still counts, through
    // fs::status below.
    const fs::file_status own = fs::symlink_status(path, kind_ec);
    if (kind_ec) continue;
    if (fs::is_directory(own)) {
      collect_pattern_files(path, out, error);
    } else if (has_pattern_extension(name) && fs::is_regular_file(fs::status(path, kind_ec)) && !kind_ec) {
      out->push_back(path);
    }
  }
}

void fail(const std::string& line) { diag_line("vorl scan: " + line); }

// The reader warns about some pattern mistakes on standard output; while the
// patterns are read (before any worker starts) that goes to standard error,
// so that the scan's own output stays parsable.
class OutputToErrors {
 public:
  OutputToErrors() {
    // Text already buffered belongs to the old standard output and must leave before the
    // descriptor is switched.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
  }
  ~OutputToErrors() {
    if (saved_ < 0) return;
    // What the reader printed may still sit in the buffer; flushed after the restore, it would
    // land in the scan's own output.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  OutputToErrors(const OutputToErrors&) = delete;
  OutputToErrors& operator=(const OutputToErrors&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

PatternSet::PatternSet() : tree_(new ParcoursNode()) {}

PatternSet::~PatternSet() {
  tree_->free();
  for (Graph* g : graphs_) free_graph(g);
}

const std::string& PatternSet::file_of(const std::string& name) const {
  static const std::string kNone;
  auto it = file_by_name_.find(name);
  return it == file_by_name_.end() ? kNone : it->second;
}

const PatternInfo* PatternSet::info_of(const std::string& name) const {
  auto it = first_index_.find(name);
  return it == first_index_.end() ? nullptr : &patterns_[it->second];
}

void PatternSet::add_path(const std::string& path, bool quiet) {
  if (selection_ != nullptr && !selection_->uses_file(path)) return;
  std::error_code ec;
  // A path that is missing or cannot be examined also goes to add_file, where fopen gives the
  // reason.
  if (!fs::is_directory(fs::status(path, ec)) || ec) {
    add_file(path, quiet);
    return;
  }
  std::vector<std::string> files;
  std::string error;
  collect_pattern_files(path, &files, &error);
  if (!error.empty()) {
    fail(error);
    ++failures_;
  }
  if (files.empty() && error.empty()) {
    fail(path + ": no .vorlp pattern file in the directory");
    ++failures_;
  }
  for (const std::string& f : files)
    if (selection_ == nullptr || selection_->uses_file(f)) add_file(f, quiet);
}

void PatternSet::add_file(const std::string& path, bool quiet) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    fail(path + ": " + std::strerror(errno));
    ++failures_;
    return;
  }
  GraphList* list = nullptr;
  {
    const OutputToErrors redirect;
    list = read_graphs(f);
  }
  std::fclose(f);
  if (list == nullptr || list->graphs.empty()) {
    fail(path + ": no pattern graph could be read");
    ++failures_;
    if (list != nullptr) free_graph_list(list);
    return;
  }
  for (Graph* g : list->graphs) {
    // Stored before any check, so a graph that is left out below is still freed by the destructor.
    graphs_.push_back(g);
    PatternMetadata metadata;
    if (selection_ != nullptr && !selection_->uses_pattern(path, g->name, &metadata)) continue;
    const std::string shown = g->name.empty() ? std::string("(unnamed)") : g->name;
    // Compiled once here to tell an incomplete pattern (a failure) from a
    // duplicate (only a warning); the tree compiles it again.
    bool complete = g->root != nullptr && !g->nodes.empty();
    if (complete) {
      Parcours* p = make_parcours(g, g->root->index, g->node_counter);
      complete = p->complete;
      p->free(true);
    }
    if (!complete) {
      fail(path + ": pattern " + shown + " is not a connected graph walkable from its root; left out");
      ++failures_;
      continue;
    }
    if (!tree_->add_pattern(g, g->root, g->node_counter, true)) {
      if (!quiet) diag_line("vorl scan: warning: " + path + ": pattern " + shown + " duplicates one already read; left out");
      continue;
    }
    if (g->node_counter > max_nodes_) max_nodes_ = g->node_counter;
    // The size before push_back is the index of the new entry. emplace keeps an earlier entry of
    // the same name: if patterns 0 and 3 are both called "loop", info_of gives number 0, while
    // patterns_ lists both.
    first_index_.emplace(g->name, patterns_.size());
    patterns_.push_back({g->name, path, std::move(metadata)});
    file_by_name_.emplace(g->name, path);
  }
  // The graphs belong to graphs_ now, so they must not be in the list when it is freed.
  list->graphs.clear();
  free_graph_list(list);
}
