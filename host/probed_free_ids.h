#pragma once
// The record ids of one table that one probe found free of other connections' record locks,
// inside one transaction. A loop over a view's records probes them one after another, mostly
// at ids close together, so a store probes the ids after the one asked for with it and
// answers the next probes from here until the transaction ends.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/table_store.h"
#include "host/text.h"

namespace host {

class ProbedFreeIds {
 public:
  // How many ids one probe covers: the one asked for and those after it.
  static constexpr RowId kSpan = 256;

  // Whether `id` of `table` was found free by a probe of `transaction` (never 0).
  bool covers(std::string_view table, RowId id, std::uint64_t transaction) const {
    return transaction != 0 && transaction_ == transaction && id >= from_ && id < to_ &&
           equalsIgnoreCase(table_, table);
  }
  // Ids [from, to) of `table` found free by a probe of `transaction`; nothing outside one.
  void note(std::string_view table, RowId from, RowId to, std::uint64_t transaction) {
    if (transaction == 0) return;
    table_ = std::string(table);
    from_ = from;
    to_ = to;
    transaction_ = transaction;
  }

 private:
  std::string table_;
  RowId from_ = 0, to_ = 0;
  std::uint64_t transaction_ = 0;
};

}  // namespace host
