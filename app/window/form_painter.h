#pragma once
// Draws a form's page as its design gives it, with the records its editor shows: fills,
// frames, texts in their fonts and colours, the buttons, the table frame's rows, grid and
// scroll bar, and the caret and selection in the field being edited.

#include <QFont>

#include "app/window/twips.h"

class QPainter;

namespace host::form {
class Form;
class UIObject;
struct FontSpec;
}  // namespace host::form

namespace app::window {

struct PaintOptions {
  bool showCaret = true;                                // the window has the keyboard focus
  const host::form::UIObject* pressedButton = nullptr;  // drawn pushed in
};

// Paints the page with its corner at the painter's origin; what lies outside it is not
// touched. Reads the form and its editor, changes neither.
void paintForm(QPainter& painter, host::form::Form& form, const TwipScale& scale,
               const PaintOptions& options = {});

// The font a design's font stands for at `scale`: its face (or, without it on the system,
// a face of the same metrics or the generic family), its size in pixels, its weight.
QFont fontFor(const host::form::FontSpec& spec, const TwipScale& scale);

}  // namespace app::window
