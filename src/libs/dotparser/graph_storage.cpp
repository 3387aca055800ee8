#include "dotparser/internal/graph_storage.h"

#include <cstring>

#include "base/memory.h"
#include "dotparser/internal/keyed_hash.h"

namespace {

constexpr std::size_t kRecent = 4096;
constexpr std::size_t kAlign = alignof(uint64_t) > alignof(void*) ? alignof(uint64_t) : alignof(void*);

uint32_t text_hash(std::string_view t) {
  return static_cast<uint32_t>(keyed_hash(t, false) >> 32) | 1u;  // 0 marks a free entry
}

}  // namespace

void* GraphStorage::allocate(std::size_t bytes) {
  // The outer modulo turns a full step into 0: with alignment 8, an address ending in 5 gets 3
  // bytes, an aligned one none.
  const std::size_t pad = (kAlign - reinterpret_cast<std::uintptr_t>(at_) % kAlign) % kAlign;
  if (at_ == nullptr || left_ < pad + bytes) {
    // Blocks double up to 4 MB, so small graphs stay small and big ones
    // take few blocks; a record larger than a block gets its own.
    std::size_t size = next_block_;
    if (next_block_ < (std::size_t{4} << 20)) next_block_ *= 2;
    // The spare kAlign covers any padding, so the retry below fits and recurses only once.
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
  // A text's length has 32 bits; a longer one could only come with memory
  // the reader does not have.
  if (text.size() > UINT32_MAX) fatal_error();
  const std::size_t need = NodeText::stored_size(text.size());
  if (left_ < need) {
    allocate(need);  // opens a block with room
    // Hands the room back, since the text is carved below without padding.
    at_ -= need;
    left_ += need;
  }
  char* p = at_;
  at_ += need;
  left_ -= need;
  return NodeText::store(p, text);
}

NodeText GraphStorage::keep(std::string_view text) {
  if (recent_only_) return keep_common(text);
  if (text.empty()) return NodeText();
  if ((texts_.size() + 1) * 4 > table_.size() * 3) grow_table(table_.size() < 256 ? 256 : table_.size() * 2);
  const uint32_t h = text_hash(text);
  if (recent_.empty()) recent_.resize(kRecent);
  Recent& r = recent_[(h >> 7) & (kRecent - 1)];
  if (r.hash == h && r.text == text) return r.text;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    Entry& e = table_[i];
    if (e.hash == 0) {
      e.hash = h;
      e.index = static_cast<uint32_t>(texts_.size());
      texts_.push_back(keep_once(text));
      r = {h, texts_.back()};
      return texts_.back();
    }
    if (e.hash == h && texts_[e.index] == text) {
      r = {h, texts_[e.index]};
      return texts_[e.index];
    }
  }
}

NodeText GraphStorage::keep_common(std::string_view text) {
  if (text.empty()) return NodeText();
  const uint32_t h = text_hash(text);
  if (recent_.empty()) recent_.resize(kRecent);
  Recent& r = recent_[(h >> 7) & (kRecent - 1)];
  if (r.hash == h && r.text == text) return r.text;
  r = {h, keep_once(text)};
  return r.text;
}

void GraphStorage::expect_texts(std::size_t n) {
  // Sizes stay powers of two for masking; n = 1000 gives 2048.
  std::size_t size = 256;
  while (size * 3 < n * 4) size *= 2;
  if (size > table_.size()) grow_table(size);
  texts_.reserve(n);
}

void GraphStorage::grow_table(std::size_t size) {
  std::vector<Entry> old;
  old.swap(table_);
  table_.assign(size, Entry());
  const std::size_t mask = table_.size() - 1;
  for (const Entry& e : old) {
    if (e.hash == 0) continue;
    std::size_t i = e.hash & mask;
    while (table_[i].hash != 0) i = (i + 1) & mask;
    // Stored hashes suffice here: entries are distinct, and their indexes into texts_ don't
    // change.
    table_[i] = e;
  }
}

void GraphStorage::finish_building() {
  // Swapping with a temporary releases the capacity, which clear() would keep.
  std::vector<Entry>().swap(table_);
  std::vector<NodeText>().swap(texts_);
  std::vector<Recent>().swap(recent_);
}

void GraphStorage::adopt(GraphStorage* other) {
  for (std::unique_ptr<char[]>& b : other->blocks_) blocks_.push_back(std::move(b));
  other->blocks_.clear();
  other->at_ = nullptr;
  other->left_ = 0;
  other->finish_building();
}
