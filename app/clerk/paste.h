#pragma once
// What Ctrl+V does with the clipboard's text, in the window and in the driver alike. One cell (no
// tab, and no line break but one at its end, as a spreadsheet copies a single cell) is typed into
// the field with the focus, key by key. More cells, with the focus in the table frame in edit
// mode, are line items as a spreadsheet copies them: a line per row, cells separated by tabs, in
// the columns Quantity, Description, Amount, or in the columns a first row names ("Description",
// "Amount", "Quantity" in any order, letters without regard to case). Each row becomes a line
// item through the same keys, checks, numbering and post as one typed (Editor::pasteLines), its
// numbers read in the clerk's number format; rows of blank cells are left out. A row refused
// stops the paste there: the status line names its row, counted in the pasted text from 1, and
// its message, and the rows before it stay entered. Elsewhere, more cells paste as one does,
// their first line typed into the field.

#include <string>

#include "host/form/form.h"

namespace clerk {

// Pastes `text` into `form`'s focused field or table frame, as above. Requires an editor.
void paste(host::form::Form& form, const std::string& text);

}  // namespace clerk
