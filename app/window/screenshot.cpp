/*
 * Paints the form's page into an image sized from its twips, with no window involved.
 */
#include "app/window/screenshot.h"

#include <QPainter>

#include "app/window/form_painter.h"
#include "host/form/form.h"

namespace app::window {

QImage renderPage(host::form::Form& form, const TwipScale& scale) {
  const auto& page = form.page().spec();
  QImage image(scale.px(page.w), scale.px(page.h), QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels.
  image.fill(Qt::white);
  QPainter painter(&image);
  paintForm(painter, form, scale, {});
  return image;
}

}  // namespace app::window
