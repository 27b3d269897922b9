#pragma once
// The tables a store was told need no flush for their writes outside a transaction
// (TableStore::setTableCommitsDurable), by name whatever its case.

#include <set>
#include <string>
#include <string_view>

#include "host/text.h"

namespace host {

class UnflushedTables {
 public:
  void set(std::string_view table, bool durable) {
    if (durable) {
      tables_.erase(toUpperAscii(table));
    } else {
      tables_.insert(toUpperAscii(table));
    }
  }
  // Asked at every write: most stores are told of no table, and cost no name's copy then.
  bool contains(std::string_view table) const {
    return !tables_.empty() && tables_.count(toUpperAscii(table)) > 0;
  }

 private:
  std::set<std::string> tables_;  // upper case
};

}  // namespace host
