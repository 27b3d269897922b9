#pragma once
// Draws a form's page as its design gives it, with the records its editor shows: fills,
// frames, texts in their fonts and colours, the buttons, the table frame's rows, grid and
// scroll bar, and the caret and selection in the field being edited.

#include <QFont>
#include <optional>

#include "app/window/twips.h"

class QPainter;

namespace host::form {
class Form;
class UIObject;
struct FontSpec;
}  // namespace host::form

namespace app::window {

// How far the text of the field being edited is scrolled to the left, in pixels, so that the
// caret stays in view; kept from one paint to the next while the same field and line are
// edited at the same scale, started again from the text's beginning for another.
struct EditScroll {
  const host::form::UIObject* field = nullptr;
  std::optional<int> row;
  double pixelsPerTwip = 0;
  int pixels = 0;
};

struct PaintOptions {
  bool showCaret = true;                                // the window has the keyboard focus
  const host::form::UIObject* pressedButton = nullptr;  // drawn pushed in
  // Kept up to date by the paint; none: the text scrolls just as far as the caret needs.
  EditScroll* editScroll = nullptr;
  const host::form::UIObject* hoveredButton = nullptr;  // drawn lit, the mouse over it
};

// Paints the page with its corner at the painter's origin; what lies outside it is not
// touched. Reads the form and its editor, changes neither.
void paintForm(QPainter& painter, host::form::Form& form, const TwipScale& scale,
               const PaintOptions& options = {});

// The font a design's font stands for at `scale`: its face (or, without it on the system,
// a face of the same metrics or the generic family), its size in pixels, its weight.
QFont fontFor(const host::form::FontSpec& spec, const TwipScale& scale);

}  // namespace app::window
