#pragma once
// The invoice form's design as data: the one form with its one page, the master object
// `Master` (MASTER.DB) at the top left, the box of the three buttons under the title "Invoice"
// at the top right, and the table frame `Detail` (DETAIL.DB) below both.

#include <string_view>

#include "host/form/object_spec.h"

namespace layout {

// The form and the page carry no name in the design and the logic never addresses them by
// name; the host still needs one for each, so these are theirs.
inline constexpr std::string_view kInvoiceFormName = "InvoiceForm";
inline constexpr std::string_view kInvoicePageName = "Page1";

// The complete invoice form:
// - `form` is the Form object (8145 x 4995 twips) whose single child is the Page; every
//   container lists its children in stored order, which is drawing order (the title, last on
//   the page, covers the button box's top edge).
// - Only `Master` and `Detail` carry a `table`; the records and fields inside them are bound
//   through their container. Each Field's `field` names the table field it shows and `format`
//   the display format ("" shows the text as stored).
// - `fonts[0]` is the font of every text and field, `fonts[1]` the title's.
// - `formats` holds the four named display formats the fields use.
// - `links` holds the one master-detail link, MASTER.DB InvoiceNumber to DETAIL.DB
//   InvoiceNumber through DETAIL.DB's InvoiceSequenceIndex.
// - `tabOrder` visits the fields the user types: the master's Name, Amount and Date, then the
//   line item's Quantity, Description and Amount. The master's InvoiceNumber is read-only; the
//   line's SequenceNumber may be typed into but Tab passes it by, since the system fills both.
// `Amount` names two fields, one inside `Master` and one inside `Detail`; every other name is
// unique on the form.
host::form::FormSpec invoiceFormSpec();

}  // namespace layout
