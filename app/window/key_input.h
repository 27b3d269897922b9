#pragma once
// A key press as Qt reports it, turned into the key press the host takes: its Windows
// virtual-key code, what it types, and the modifiers held.

#include <QString>
#include <Qt>
#include <optional>

#include "host/form/editor.h"

namespace app::window {

// Nullopt for a key the host has no use for on its own (a modifier key pressed alone).
// Shift+Tab, which Qt reports as its own key, is Tab with Shift. Keys without a virtual-key
// code of their own (punctuation, whose key depends on the layout) give code 0 and are known
// by what they type. Nothing is typed with Ctrl or Alt held, nor by control characters.
std::optional<host::form::KeyInput> keyInputOf(int qtKey, Qt::KeyboardModifiers modifiers,
                                               const QString& text);

}  // namespace app::window
