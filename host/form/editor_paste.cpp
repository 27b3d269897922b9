// Line items entered from pasted text: the same keys, moves and post as a line the clerk types,
// delivered one line at a time so that a refusal names the line it stopped at.

#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/host_constants.h"
#include "host/form/ui_object.h"

namespace host::form {

std::vector<KeyInput> keysTyping(const std::string& text) {
  std::vector<KeyInput> keys;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    const std::string character = text.substr(i, length);
    i += length;
    if (length == 1 && (lead < 0x20 || lead == 0x7f)) continue;
    int vk = 0;
    const char c = character.front();
    if (c >= 'a' && c <= 'z') vk = c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') vk = c;
    keys.push_back(KeyInput{vk, character, false, false, false});
  }
  return keys;
}

Editor::PasteOutcome Editor::pasteLines(const std::vector<PastedLine>& lines) {
  PasteOutcome out;
  if (lines.empty()) return out;
  if (refusedAfterLoss()) {
    out.refusedRow = lines.front().row;
    out.refusal = form_.session().checkConnection().message();
    return out;
  }
  ErrorStack& errors = form_.session().errors();
  refresh();
  for (const PastedLine& line : lines) {
    userInput_ = true;
    const bool ok = enterPastedLine(line);
    userInput_ = false;
    if (form_.session().connectionKnownLost()) lossTold_ = true;
    if (!ok) {
      out.refusedRow = line.row;
      errors.reveal();
      const std::string message = errors.empty() ? std::string() : errors.topMessage();
      out.refusal = message.substr(0, message.find('\n'));
      form_.finishHostEvent(true);
      break;
    }
    ++out.entered;
    form_.finishHostEvent(false);
    refresh();
  }
  refresh();
  return out;
}

bool Editor::enterPastedLine(const PastedLine& line) {
  // To the blank line after the last, as End and Down take the clerk there.
  if (!detail_->blankRecord()) {
    if (!detail_->inserting() && !form_.active().action(DataEnd)) return false;
    if (!detail_->blankRecord() && !form_.active().action(DataNextRecord)) return false;
  }
  for (const auto& [field, text] : line.cells) {
    if (!moveFocus(field, UserMove, Selection::kWholeText)) return false;
    for (const KeyInput& key : keysTyping(text)) {
      Event e(EventKind::kKeyPhysical, form_.active());
      e.setVCharCode(key.vk);
      e.setText(key.text);
      e.setModifiers(false, false, false);
      form_.dispatcher().deliver(e);
      if (e.errorCode() != peOK) return false;
    }
  }
  return form_.active().action(DataPostRecord);
}

}  // namespace host::form
