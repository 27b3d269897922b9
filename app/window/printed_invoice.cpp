#include "app/window/printed_invoice.h"

#include "host/form/display_format.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"
#include "host/tcursor.h"

namespace app::window {

namespace {

using host::form::UIObject;

host::form::DisplayFormat formatOf(const host::form::Form& form, const UIObject& field) {
  for (const host::form::FormatSpec& f : form.spec().formats) {
    if (host::equalsIgnoreCase(f.name, field.spec().format)) {
      if (auto format = host::form::DisplayFormat::fromSpecification(f.specification))
        return *format;
    }
  }
  return host::form::DisplayFormat::asStored();
}

// A field of the cursor's record as the form's field object shows it.
std::string shown(host::form::Form& form, host::TCursor& cursor, UIObject& field) {
  const int index = cursor.schema().fieldIndex(field.spec().field);
  if (index < 0) return "";
  return host::form::formatValue(cursor.fieldValue(field.spec().field),
                                 cursor.schema().fields[static_cast<std::size_t>(index)].type,
                                 formatOf(form, field), form.editor()->settings());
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
    invoice.number = shown(form, cursor, *master->find("InvoiceNumber"));
    invoice.name = shown(form, cursor, *master->find("Name"));
    invoice.date = shown(form, cursor, *master->find("Date"));
    invoice.amount = shown(form, cursor, *master->find("Amount"));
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
  double total = 0;
  std::optional<host::FieldType> amountType;
  const bool read = lines.isEmpty() || lines.scan([&](host::TCursor& c) {
    invoice.lines.push_back({shown(form, c, *sequence), shown(form, c, *quantity),
                             shown(form, c, *description), shown(form, c, *amount)});
    const host::Value value = c.fieldValue(amount->spec().field);
    if (!value.isBlank()) total += value.numeric();
    const int index = c.schema().fieldIndex(amount->spec().field);
    if (index >= 0) amountType = c.schema().fields[static_cast<std::size_t>(index)].type;
    return true;
  });
  if (amountType) {
    invoice.lineTotal = host::form::formatValue(host::Value::number(total), *amountType,
                                                formatOf(form, *amount), editor->settings());
  }
  if (!read || !lines.close()) return mark.failure("Cannot read the invoice's line items");
  out = std::move(invoice);
  return host::Status::ok();
}

}  // namespace app::window
