#pragma once
// Which object of the form lies under a point, as the form is drawn.

#include <QPoint>
#include <optional>

namespace host::form {
class Form;
class UIObject;
}  // namespace host::form

namespace app::window {

struct Hit {
  host::form::UIObject* object = nullptr;  // null: nothing but the page, or outside it
  std::optional<int> row;                  // in a table frame: the line (0-based, all lines)
};

// The object drawn topmost at `at` (twips from the page's corner). The page itself, the form,
// and a table frame's row slots below its last line hit nothing, but for the slot just below
// it in edit mode: the blank line a click there offers.
Hit hitTest(host::form::Form& form, QPoint at);

}  // namespace app::window
