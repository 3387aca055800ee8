#include "node_info/node_text.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "base/memory.h"

namespace {

// The process store of texts assigned by hand: blocks that are never freed,
// so every NodeText made from it stays valid until the process ends.
class ProcessStore {
 public:
  NodeText keep(std::string_view text) {
    const std::size_t need = NodeText::stored_size(text.size());
    std::lock_guard<std::mutex> hold(lock_);
    if (need > kBlock / 4) {
      big_.emplace_back(new char[need]);
      return NodeText::store(big_.back().get(), text);
    }
    if (blocks_.empty() || kBlock - used_ < need) {
      blocks_.emplace_back(new char[kBlock]);
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    used_ += need;
    return NodeText::store(at, text);
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::mutex lock_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> big_;
  std::size_t used_ = 0;
};

ProcessStore& process_store() {
  // Never destroyed: records made by hand may be read until the very end.
  static ProcessStore* store = new ProcessStore();
  return *store;
}

}  // namespace

NodeText& NodeText::operator=(std::string_view text) {
  if (text.size() > UINT32_MAX) fatal_error();  // lengths have 32 bits
  *this = text.empty() ? NodeText() : process_store().keep(text);
  return *this;
}

std::ostream& operator<<(std::ostream& out, const NodeText& t) { return out << t.view(); }
