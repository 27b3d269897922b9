#pragma once
// The invoice shown, read for printing: its number, name, date and amount, and every one of
// its line items, also those a filter on the table frame hides, each value as the form
// displays it.

#include <string>
#include <vector>

#include "host/status.h"
#include "host/status_or.h"

namespace host::form {
class Form;
}

namespace app::window {

struct PrintedLine {
  std::string sequence, quantity, description, amount;
};

struct PrintedInvoice {
  std::string number, name, date, amount;
  std::vector<PrintedLine> lines;  // in line-number order
  std::string lineTotal;           // the line items' amounts added up, shown as an amount
};

// Reads the stored invoice the form shows (values as posted, not text being typed).
// kNoCurrentRecord when the form shows no stored invoice. Leaves the form's error stack as it
// found it.
host::StatusOr<PrintedInvoice> readShownInvoice(host::form::Form& form);

}  // namespace app::window
