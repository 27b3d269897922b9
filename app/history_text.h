#pragma once
// An invoice's history as a clerk reads it (invoicectl history, the window's Record >
// History...) and as tools read it (--json).

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "data/invoice_history.h"
#include "host/form/display_format.h"
#include "host/form/object_spec.h"

namespace app {

// The text that the form shows for `value` of `field` of the master record (`line` false) or
// of a line item.
using ShownValue =
    std::function<std::string(bool line, const std::string& field, const host::Value& value)>;

// Values as the form of design `form` shows them in `settings`: the display format of the
// field that shows the table field, as host::form::shownText picks it. Keeps a copy of both.
ShownValue shownByDesign(const host::form::FormSpec& form,
                         const host::form::RegionalSettings& settings);

// The entries as lines of text, newest first as given: a heading line per entry (number,
// time, step, who, and for a takeover from whom), then a line per record it changed, named
// "Invoice" or "Line N (item K)"; an added or removed record with all its fields.
std::vector<std::string> historyLines(const std::vector<data::HistoryEntry>& entries,
                                      const ShownValue& shown);

// A JSON array of the entries, each with its changes; values as stored (numbers as JSON
// numbers, dates ISO, blank null).
void writeHistoryJson(std::ostream& out, const std::vector<data::HistoryEntry>& entries);

}  // namespace app
