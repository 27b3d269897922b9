#pragma once
// Dialogs for a form that has no screen to show them on (a screenshot being made): each is
// printed, and every question (and every value asked for) is answered "No".

#include <iostream>
#include <string>
#include <vector>

#include "host/form/dialogs.h"

namespace app::window {

class PrintedDialogs final : public host::form::Dialogs {
 public:
  explicit PrintedDialogs(std::ostream& out) : out_(out) {}
  std::string question(const std::string& title, const std::string& text) override {
    out_ << title << ": " << text << " -> No\n";
    return "No";
  }
  std::string input(const std::string& title, const std::string& prompt) override {
    return question(title, prompt);
  }
  void stop(const std::string& title, const std::string& text) override {
    out_ << title << ": " << text << '\n';
  }
  void info(const std::string& title, const std::string& text) override {
    out_ << title << ": " << text << '\n';
  }
  void stack(const std::string& title, const std::vector<std::string>& messages) override {
    out_ << title << ":\n";
    for (const std::string& m : messages) out_ << "  " << m << '\n';
  }
  void status(const std::string&) override {}

 private:
  std::ostream& out_;
};

}  // namespace app::window
