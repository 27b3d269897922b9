#pragma once
// The dialogs and the status line, behind an interface: the window shows real dialogs; the
// headless driver answers from its script and prints each one.

#include <string>
#include <vector>

namespace host::form {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A question answered Yes or No, whatever its title: "Yes" or "No".
  virtual std::string question(const std::string& title, const std::string& text) = 0;
  // The same question with details the user may look at before answering (what a commit
  // makes final, say); shown as the dialog's details where the dialogs can.
  virtual std::string question(const std::string& title, const std::string& text,
                               const std::string& details) {
    (void)details;
    return question(title, text);
  }
  // A question whose Yes throws work away (a delete, a rollback): asked as question() asks it,
  // but where the dialogs have a default answer (the one Enter gives) it is No.
  virtual std::string questionDefaultingToNo(const std::string& title, const std::string& text) {
    return question(title, text);
  }
  // Asks for a value to be typed (what to search for): the text typed, "" when cancelled.
  // Which of the two kinds a dialog is goes by the method called, never by its title.
  virtual std::string input(const std::string& title, const std::string& prompt) = 0;
  virtual void stop(const std::string& title, const std::string& text) = 0;
  virtual void info(const std::string& title, const std::string& text) = 0;
  // The whole error stack, oldest first, under one title.
  virtual void stack(const std::string& title, const std::vector<std::string>& messages) = 0;
  virtual void status(const std::string& text) = 0;
};

}  // namespace host::form
