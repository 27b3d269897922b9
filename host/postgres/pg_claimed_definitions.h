#pragma once
// The definitions of the tables this connection holds a table-use claim on, kept so that a
// cursor opened on a table already in use reads no definition from the server. Nobody changes
// a table's definition without its exclusive claim, which no one gets while this connection
// holds its shared one: a definition read while the claim was held stays true until the claim
// ends. One read before the claim was taken may have been replaced since, and is not kept.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/schema.h"

namespace host::postgres {

class ClaimedDefinitions {
 public:
  // A use claim on `table` taken, or one given back: claims count, as the server's do.
  void claimed(std::string_view table);
  void released(std::string_view table);

  // The definition of `table` kept while its claim lasts; nullptr when none is.
  const TableSchema* find(std::string_view table) const;
  // Keeps `schema`, just read from the server, when its table is claimed now.
  void readWhileClaimed(const TableSchema& schema);
  // This connection changed a definition, or undid a transaction that may have: nothing kept
  // is trusted any more. The claims still count.
  void forget() { definitions_.clear(); }

 private:
  std::map<std::string, int, std::less<>> claims_;  // by upper-case name
  std::map<std::string, TableSchema, std::less<>> definitions_;
};

}  // namespace host::postgres
