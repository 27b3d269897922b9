#include "app/window/printed_invoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/shown_text.h"
#include "host/form/ui_object.h"
#include "host/tcursor.h"

namespace app::window {

namespace {

using host::form::UIObject;

// A field of the cursor's record as the form's field object shows it.
std::string shown(UIObject& dataObject, host::TCursor& cursor, const UIObject& field) {
  return host::form::shownText(dataObject, field.spec().field,
                               cursor.fieldValue(field.spec().field));
}

// Entries this read pushed are its own failure, told through its status instead.
class ErrorStackMark {
 public:
  explicit ErrorStackMark(host::form::Form& form)
      : errors_(form.session().errors()), depth_(errors_.entries().size()) {}
  ~ErrorStackMark() {
    while (errors_.entries().size() > depth_) errors_.pop();
  }
  host::Status failure(const char* fallback) const {
    return host::Status::error(errors_.topCode() ? errors_.topCode() : host::kStoreFault,
                               errors_.entries().size() > depth_ ? errors_.topMessage() : fallback);
  }

 private:
  host::ErrorStack& errors_;
  std::size_t depth_;
};

}  // namespace

host::Status readShownInvoice(host::form::Form& form, PrintedInvoice& out) {
  host::form::Editor* editor = form.editor();
  UIObject* master = form.find("Master");
  UIObject* detail = form.find("Detail");
  if (!editor || !master || !detail || !editor->master() || !editor->master()->stored())
    return host::Status::error(host::kNoCurrentRecord, "No stored invoice is shown");
  const ErrorStackMark mark(form);
  PrintedInvoice invoice;
  {
    host::TCursor cursor(form.session());
    for (const char* name : {"InvoiceNumber", "Name", "Date", "Amount"}) {
      if (!master->find(name))
        return host::Status::error(host::kNoSuchObject, std::string("The form shows no ") + name);
    }
    if (!editor->attach(cursor, *master)) return mark.failure("Cannot read the invoice");
    invoice.number = shown(*master, cursor, *master->find("InvoiceNumber"));
    invoice.name = shown(*master, cursor, *master->find("Name"));
    invoice.date = shown(*master, cursor, *master->find("Date"));
    invoice.amount = shown(*master, cursor, *master->find("Amount"));
    if (!cursor.close()) return mark.failure("Cannot read the invoice");
  }
  host::TCursor lines(form.session());
  // The attached cursor keeps the invoice's restriction; a filter the clerk set goes.
  if (!editor->attach(lines, *detail) || !lines.dropGenFilter())
    return mark.failure("Cannot read the invoice's line items");
  UIObject* sequence = detail->find("SequenceNumber");
  UIObject* quantity = detail->find("Quantity");
  UIObject* description = detail->find("Description");
  UIObject* amount = detail->find("Amount");
  if (!sequence || !quantity || !description || !amount)
    return host::Status::error(host::kNoSuchObject, "The form's line items lack a field");
  // Added up in the currency's smallest units, as the amounts are shown, so that the total is
  // the sum of the amounts printed above it, not of their binary approximations.
  const int decimals = std::clamp(editor->settings().currencyDecimals, 0, 15);
  const double unit = std::pow(10.0, decimals);
  std::int64_t units = 0;
  bool totalFits = true;
  const bool read = lines.isEmpty() || lines.scan([&](host::TCursor& c) {
    invoice.lines.push_back({shown(*detail, c, *sequence), shown(*detail, c, *quantity),
                             shown(*detail, c, *description), shown(*detail, c, *amount)});
    const host::Value value = c.fieldValue(amount->spec().field);
    if (value.isNumber() || value.isInteger()) {
      const double scaled = std::round(value.numeric() * unit);
      totalFits = totalFits && std::abs(scaled) < 9e15 &&
                  !__builtin_add_overflow(units, static_cast<std::int64_t>(scaled), &units);
    }
    return true;
  });
  if (!read || !lines.close()) return mark.failure("Cannot read the invoice's line items");
  if (totalFits) {
    invoice.lineTotal = host::form::shownText(
        *detail, amount->spec().field, host::Value::number(static_cast<double>(units) / unit));
  }
  out = std::move(invoice);
  return host::Status::ok();
}

}  // namespace app::window
