#pragma once
// The form's page rendered to an image, as it is drawn on the screen.

#include <QImage>

#include "app/window/twips.h"

namespace host::form {
class Form;
}

namespace app::window {

// The page alone at `scale` (100 %: 15 twips a pixel, so the invoice form is 543 by 333).
QImage renderPage(host::form::Form& form, const TwipScale& scale = TwipScale::actualSize());

}  // namespace app::window
