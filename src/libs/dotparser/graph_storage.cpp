#include "dotparser/internal/graph_storage.h"

#include <cstring>

namespace {

constexpr std::size_t kAlign = alignof(uint64_t) > alignof(void*) ? alignof(uint64_t) : alignof(void*);

std::size_t text_hash(std::string_view t) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : t) h = (h ^ c) * 0x100000001b3ull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

void* GraphStorage::allocate(std::size_t bytes) {
  const std::size_t pad = (kAlign - reinterpret_cast<std::uintptr_t>(at_) % kAlign) % kAlign;
  if (at_ == nullptr || left_ < pad + bytes) {
    // Blocks double up to 4 MB, so small graphs stay small and big ones
    // take few blocks; a record larger than a block gets its own.
    std::size_t size = next_block_;
    if (next_block_ < (std::size_t{4} << 20)) next_block_ *= 2;
    if (size < bytes + kAlign) size = bytes + kAlign;
    blocks_.emplace_back(new char[size]);
    at_ = blocks_.back().get();
    left_ = size;
    return allocate(bytes);
  }
  char* p = at_ + pad;
  at_ = p + bytes;
  left_ -= pad + bytes;
  return p;
}

NodeText GraphStorage::keep_once(std::string_view text) {
  if (text.empty()) return NodeText();
  const std::size_t need = NodeText::stored_size(text.size());
  if (left_ < need) {
    allocate(need);  // opens a block with room
    at_ -= need;
    left_ += need;
  }
  char* p = at_;
  at_ += need;
  left_ -= need;
  return NodeText::store(p, text);
}

NodeText GraphStorage::keep(std::string_view text) {
  if (text.empty()) return NodeText();
  if ((kept_ + 1) * 4 > table_.size() * 3) grow_table();
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = text_hash(text) & mask;; i = (i + 1) & mask) {
    Entry& e = table_[i];
    if (e.text.empty()) {
      e.text = keep_once(text);
      ++kept_;
      return e.text;
    }
    // Most texts differ in their length or first byte: no call for those.
    if (e.text.size() == text.size() && e.text[0] == text[0] && e.text == text) return e.text;
  }
}

void GraphStorage::grow_table() {
  std::vector<Entry> old;
  old.swap(table_);
  table_.assign(old.empty() ? 256 : old.size() * 2, Entry());
  const std::size_t mask = table_.size() - 1;
  for (const Entry& e : old) {
    if (e.text.empty()) continue;
    std::size_t i = text_hash(e.text) & mask;
    while (!table_[i].text.empty()) i = (i + 1) & mask;
    table_[i] = e;
  }
}

void GraphStorage::finish_building() {
  std::vector<Entry>().swap(table_);
  kept_ = 0;
}
