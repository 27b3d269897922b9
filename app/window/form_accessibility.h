#pragma once
// What a screen reader sees of the form: the form widget is one accessible object whose
// children are the display objects a clerk works with, each field of the invoice, each field
// of the line items on screen (a cell, named with its column and line) and each button, with
// its name, role, value as shown and state (focused, read-only).

class QAccessibleInterface;
class QObject;
class QString;

namespace app::window {

class FormWidget;

// Qt's accessibility factory for the form widget.
QAccessibleInterface* formAccessibleFactory(const QString& className, QObject* object);

// Puts the factory in Qt's list (once, however often it is called).
void installFormAccessibility();

// Tells an assistive tool which display object has the focus now, when one is listening.
void announceFocus(FormWidget& widget);

}  // namespace app::window
