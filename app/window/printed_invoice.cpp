#include "app/window/printed_invoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/cursor.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/shown_text.h"
#include "host/form/ui_object.h"

namespace app::window {

namespace {

using host::form::UIObject;

// A field of the cursor's record, blank when it cannot be read.
host::Value valueOf(host::Cursor& cursor, const UIObject& field) {
  host::StatusOr<host::Value> value = cursor.fieldValue(field.spec().field);
  return value.isOk() ? std::move(value).value() : host::Value::blank();
}

// The field as the form's field object shows it.
std::string shown(UIObject& dataObject, host::Cursor& cursor, const UIObject& field) {
  return host::form::shownText(dataObject, field.spec().field, valueOf(cursor, field));
}

}  // namespace

host::StatusOr<PrintedInvoice> readShownInvoice(host::form::Form& form) {
  host::form::Editor* editor = form.editor();
  UIObject* master = form.find("Master");
  UIObject* detail = form.find("Detail");
  if (!editor || !master || !detail || !editor->master() || !editor->master()->stored())
    return host::Status::error(host::kNoCurrentRecord, "No stored invoice is shown");
  PrintedInvoice invoice;
  {
    host::Cursor cursor(form.session());
    for (const char* name : {"InvoiceNumber", "Name", "Date", "Amount"}) {
      if (!master->find(name))
        return host::Status::error(host::kNoSuchObject, std::string("The form shows no ") + name);
    }
    HOST_RETURN_IF_ERROR(editor->attach(cursor, *master));
    invoice.number = shown(*master, cursor, *master->find("InvoiceNumber"));
    invoice.name = shown(*master, cursor, *master->find("Name"));
    invoice.date = shown(*master, cursor, *master->find("Date"));
    invoice.amount = shown(*master, cursor, *master->find("Amount"));
    HOST_RETURN_IF_ERROR(cursor.close());
  }
  host::Cursor lines(form.session());
  // The attached cursor keeps the invoice's restriction; a filter the clerk set goes.
  HOST_RETURN_IF_ERROR(editor->attach(lines, *detail));
  HOST_RETURN_IF_ERROR(lines.dropGenFilter());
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
  const host::StatusOr<bool> empty = lines.isEmpty();
  const auto visit = [&] {
    invoice.lines.push_back({shown(*detail, lines, *sequence), shown(*detail, lines, *quantity),
                             shown(*detail, lines, *description), shown(*detail, lines, *amount)});
    const host::Value value = valueOf(lines, *amount);
    if (value.isNumber() || value.isInteger()) {
      const double scaled = std::round(value.numeric() * unit);
      totalFits = totalFits && std::abs(scaled) < 9e15 &&
                  !__builtin_add_overflow(units, static_cast<std::int64_t>(scaled), &units);
    }
    return true;
  };
  if (!empty.isOk() || !*empty) HOST_RETURN_IF_ERROR(lines.scan(visit).status());
  HOST_RETURN_IF_ERROR(lines.close());
  if (totalFits) {
    invoice.lineTotal = host::form::shownText(
        *detail, amount->spec().field, host::Value::number(static_cast<double>(units) / unit));
  }
  return invoice;
}

}  // namespace app::window
