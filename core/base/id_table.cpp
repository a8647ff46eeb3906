// The id table (base/id_table.h).
#include "core/base/id_table.h"

#include <cassert>
#include <functional>
#include <limits>

namespace tessary {

namespace {

// The fewest slots a table that has any holds: growing from fewer costs more rebuilds than the
// memory it saves.
constexpr std::size_t kFirstSlots = 16;

std::uint64_t hash_of(std::string_view id) { return std::hash<std::string_view>{}(id); }

}  // namespace

IdTable::IdTable(std::size_t expected) {
  std::size_t slots = kFirstSlots;
  while (slots < 2 * expected + 2) slots *= 2;
  grow(slots);
  starts_.reserve(expected + 1);
  hashes_.reserve(expected);
}

std::uint32_t IdTable::insert(std::string_view id) {
  if ((size_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? kFirstSlots : slots_.size() * 2);
  const std::uint64_t hash = hash_of(id);
  Slot& slot = slots_[find_slot(hash, id)];
  if (slot.place != 0) return slot.place - 1;
  // Places are 32 bits, and place + 1 must fit too.
  assert(size_ < std::numeric_limits<std::uint32_t>::max() - 1);
  const auto place = static_cast<std::uint32_t>(size_);
  slot = Slot{static_cast<std::uint32_t>(hash >> 32), place + 1};
  if (starts_.empty()) starts_.push_back(0);
  texts_.append(id);
  starts_.push_back(texts_.size());
  hashes_.push_back(hash);
  ++size_;
  return place;
}

std::optional<std::uint32_t> IdTable::place_of(std::string_view id) const {
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[find_slot(hash_of(id), id)];
  if (slot.place == 0) return std::nullopt;
  return slot.place - 1;
}

std::string_view IdTable::id(std::uint32_t place) const {
  assert(place < size_);
  return std::string_view(texts_).substr(starts_[place], starts_[place + 1] - starts_[place]);
}

void IdTable::grow(std::size_t slots) {
  assert((slots & (slots - 1)) == 0 && slots > 2 * size_);
  slots_.assign(slots, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t place = 0; place < size_; ++place) {
    const std::uint64_t hash = hashes_[place];
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (slots_[at].place != 0) at = (at + 1) & mask;
    slots_[at] = Slot{static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(place + 1)};
  }
}

std::size_t IdTable::find_slot(std::uint64_t hash, std::string_view id) const {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  // Never endless: the table is at most half full, so every run ends at an empty slot.
  while (slots_[at].place != 0) {
    const Slot& s = slots_[at];
    if (s.tag == tag) {
      const std::uint64_t start = starts_[s.place - 1];
      const std::uint64_t length = starts_[s.place] - start;
      if (length == id.size() && texts_.compare(start, length, id) == 0) return at;
    }
    at = (at + 1) & mask;
  }
  return at;
}

}  // namespace tessary
