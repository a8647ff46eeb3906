// Parts of a read, side by side on connections of their own (reports/side_reads.h).
#include "core/reports/side_reads.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <optional>
#include <thread>
#include <vector>

#include "core/ledger/balances.h"

namespace tessary::reports {

Result<bool> read_side_by_side(db::LedgerDb& db, const SideReaders& side, std::size_t parts,
                               const std::function<Result<void>(db::LedgerDb&, std::size_t)>& read) {
  assert(side.open && parts >= 1);
  ASSIGN_OR_RETURN(std::optional<ledger::internal::MemoMark> before, ledger::internal::memo_mark(db));
  if (!before) return false;
  // Part 0 is read here, then whichever parts the threads have not taken yet; each slot is
  // written by the one thread that took its part.
  const std::size_t threads = std::min(parts, std::max<std::size_t>(side.parts, 1));
  std::vector<char> done(parts, 0);
  std::atomic<std::size_t> next{1};
  {
    std::vector<std::jthread> readers;
    for (std::size_t t = 1; t < threads; ++t) {
      readers.emplace_back([&] {
        auto connection = side.open();
        if (!connection.ok() || !*connection) return;  // read on `db` below
        for (std::size_t i = next++; i < parts; i = next++) {
          if (read(**connection, i).ok()) done[i] = 1;
        }
      });
    }
    TRY(read(db, 0));
    done[0] = 1;
    for (std::size_t i = next++; i < parts; i = next++) {
      TRY(read(db, i));
      done[i] = 1;
    }
  }  // the readers end here
  for (std::size_t i = 1; i < parts; ++i) {
    if (!done[i]) TRY(read(db, i));
  }
  ASSIGN_OR_RETURN(std::optional<ledger::internal::MemoMark> after, ledger::internal::memo_mark(db));
  return after && *after == *before;
}

}  // namespace tessary::reports
