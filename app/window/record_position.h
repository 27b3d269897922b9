#pragma once
// Where the master record shown stands among the master table's records, for the status line.

#include <cstdint>
#include <string>

namespace host::form {
class Editor;
}

namespace app::window {

struct RecordPosition {
  std::int64_t number = 0;  // 1-based in key order; 0 for a new record
  std::int64_t count = 0;   // stored records
  bool atLeast = false;     // number is a lower bound: more records lie before than were counted
};

// Counting the records before the one shown costs their number, so it stops at `limit` (> 0):
// with more before, the number shown is limit + 1 and marked a lower bound.
RecordPosition recordPosition(host::form::Editor& editor, std::int64_t limit = 10000);

// "Record 3 of 12", "Record 10000+ of 250000", "New record (12 stored)".
std::string describe(const RecordPosition& position);

}  // namespace app::window
