// A least-recently-used cache of rendered texts keyed by font, colours and
// the text's bytes, bounded in entries and in the bytes the entries say
// they hold. Entries live in a list whose nodes never move, so the index
// keys can view the entries' own strings, and looking up a caller's char*
// in a steady frame builds nothing on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platsdl {

struct TextKey {
  int font = -1;
  std::uint64_t colour = 0;  // the fill; an outline's colour in the high half
  std::string_view text;
  bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
  std::size_t operator()(const TextKey& key) const noexcept {
    const std::uint64_t mixed = (key.colour ^ static_cast<std::uint64_t>(key.font) << 56) * 0x9E3779B97F4A7C15ull;
    return std::hash<std::string_view>{}(key.text) ^ static_cast<std::size_t>(mixed ^ mixed >> 32);
  }
};

template <typename Value>
class LruCache {
 public:
  LruCache(std::size_t limit, std::size_t byteLimit) : limit_(limit), byteLimit_(byteLimit) {}
  // Moving keeps the list's nodes, so the index's iterators and views stay
  // good.
  LruCache(LruCache&&) = default;
  LruCache& operator=(LruCache&&) = default;

  Value* Find(const TextKey& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) {
      return nullptr;
    }
    entries_.splice(entries_.begin(), entries_, found->second);
    return &found->second->value;
  }

  // Makes room first: evict(value) releases whatever a dropped entry holds.
  template <typename Evict>
  Value* Insert(const TextKey& key, const Value& value, std::size_t bytes, Evict evict) {
    while (!entries_.empty() && (entries_.size() >= limit_ || bytes_ + bytes > byteLimit_)) {
      Entry& oldest = entries_.back();
      evict(oldest.value);
      bytes_ -= oldest.bytes;
      index_.erase(oldest.Key());
      entries_.pop_back();
    }
    entries_.push_front(Entry{key.font, key.colour, std::string(key.text), value, bytes});
    bytes_ += bytes;
    index_.emplace(entries_.front().Key(), entries_.begin());
    return &entries_.front().value;
  }

  template <typename Evict>
  void Clear(Evict evict) {
    for (Entry& entry : entries_) {
      evict(entry.value);
    }
    index_.clear();
    entries_.clear();
    bytes_ = 0;
  }

  std::size_t Size() const { return entries_.size(); }
  std::size_t Bytes() const { return bytes_; }

 private:
  struct Entry {
    int font;
    std::uint64_t colour;
    std::string text;
    Value value;
    std::size_t bytes;
    TextKey Key() const { return TextKey{font, colour, text}; }
  };
  std::size_t limit_;
  std::size_t byteLimit_;
  std::size_t bytes_ = 0;
  std::list<Entry> entries_;
  std::unordered_map<TextKey, typename std::list<Entry>::iterator, TextKeyHash> index_;
};

}  // namespace platsdl
