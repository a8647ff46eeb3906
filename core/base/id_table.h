// A table of distinct ids, each at its place 0, 1, ... in the order first inserted, so that a
// reader can keep what belongs to each id in a list beside the table and find an id's entry by
// its text. Ids are texts compared byte for byte (another case, a prefix or an embedded NUL makes
// another id); the table keeps its own copy of each.
//
// Not safe for concurrent use while it changes; a table no longer changed may be read from
// several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

class IdTable {
 public:
  IdTable() = default;
  // A table with room for `expected` ids before it first grows.
  explicit IdTable(std::size_t expected);

  // Adds `id` and gives its place; adding one already there changes nothing and gives its place.
  std::uint32_t insert(std::string_view id);
  // The place of `id`, or none when it was never added.
  std::optional<std::uint32_t> place_of(std::string_view id) const;
  // Whether `id` was added.
  bool contains(std::string_view id) const { return place_of(id).has_value(); }
  // The number of distinct ids added; their places are 0 .. size() - 1.
  std::size_t size() const { return size_; }
  // The id at `place`, valid until the next insert. REQUIRES: place < size().
  std::string_view id(std::uint32_t place) const;

  // ---- implementation ----
 private:
  // A slot of the table: empty, or one member. The table is open-addressed and at most half
  // full, so a look-up reads one slot or a few neighbours and then the text. A slot holds only a
  // part of the hash and the member's place, 8 bytes where the whole hash and the text's bounds
  // took 32: a table of a million ids is then 16 MiB instead of 64, and the look-ups of a long
  // read miss the caches that much less. The rest is kept by place, in the order added, so that
  // rebuilding the table and the texts of neighbouring places read memory in order.
  struct Slot {
    std::uint32_t tag = 0;    // the member's hash, its high half, compared before its text
    std::uint32_t place = 0;  // the member's place + 1; 0: the slot is empty
  };

  void grow(std::size_t slots);                                          // REQUIRES: slots a power of two > 2 * size_
  std::size_t find_slot(std::uint64_t hash, std::string_view id) const;  // its slot, or the empty one ending its run

  std::string texts_;                  // every member's text, one after another
  std::vector<std::uint64_t> starts_;  // per place: where its text starts in `texts_`, and then its end
  std::vector<std::uint64_t> hashes_;  // per place: its whole hash, for rebuilding the table
  std::vector<Slot> slots_;            // empty or a power of two long
  std::size_t size_ = 0;               // members
};

}  // namespace tessary
