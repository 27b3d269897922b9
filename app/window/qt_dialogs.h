#pragma once
// The host's dialogs as Qt message boxes, modal to the form's window: a question with Yes and
// No, a value asked for in an input dialog, the stop dialog, the information dialog, the whole
// error stack in one box; and the status line, handed to whoever shows it.

#include <functional>
#include <string>
#include <vector>

#include "host/form/dialogs.h"

class QWidget;

namespace app::window {

class QtDialogs final : public host::form::Dialogs {
 public:
  // `onStatus` hears every status-line text; it may be empty.
  explicit QtDialogs(std::function<void(const std::string&)> onStatus = {})
      : onStatus_(std::move(onStatus)) {}

  // The window the boxes are modal to and centred on; null before there is one. Not owned.
  void setParent(QWidget* parent) { parent_ = parent; }
  void setStatusListener(std::function<void(const std::string&)> onStatus) {
    onStatus_ = std::move(onStatus);
  }

  // Each runs a nested event loop until answered. A question is a box with Yes and No; an
  // input is an input dialog.
  std::string question(const std::string& title, const std::string& text) override;
  std::string question(const std::string& title, const std::string& text,
                       const std::string& details) override;
  // Its default button, the one Enter presses, is No.
  std::string questionDefaultingToNo(const std::string& title, const std::string& text) override;
  std::string input(const std::string& title, const std::string& prompt) override;
  void stop(const std::string& title, const std::string& text) override;
  void info(const std::string& title, const std::string& text) override;
  // The entries oldest first, one a line.
  void stack(const std::string& title, const std::vector<std::string>& messages) override;
  void status(const std::string& text) override;

  const std::string& statusLine() const { return statusLine_; }

 private:
  enum class Answer { kYes, kNo };
  std::string ask(const std::string& title, const std::string& text, const std::string& details,
                  Answer byDefault);

  QWidget* parent_ = nullptr;
  std::function<void(const std::string&)> onStatus_;
  std::string statusLine_;
};

}  // namespace app::window
