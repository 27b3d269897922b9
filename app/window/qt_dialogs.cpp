/*
 * Puts the host's questions and messages in application-modal Qt boxes and hands the caller the
 * answer as a string. The question methods differ only in their details and default button and
 * meet in ask(); stop(), info() and stack() meet in showBox(). Each box takes parent_ when it is
 * made, so a new parent applies from the next box on. Status texts open no box.
 */
#include "app/window/qt_dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace app::window {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

void showBox(QWidget* parent, QMessageBox::Icon icon, const std::string& title,
             const std::string& text) {
  QMessageBox box(icon, qs(title), qs(text), QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

std::string QtDialogs::question(const std::string& title, const std::string& text) {
  return ask(title, text, "", Answer::kYes);
}

std::string QtDialogs::question(const std::string& title, const std::string& text,
                                const std::string& details) {
  return ask(title, text, details, Answer::kYes);
}

std::string QtDialogs::questionDefaultingToNo(const std::string& title, const std::string& text) {
  return ask(title, text, "", Answer::kNo);
}

// Only the Yes button gives "Yes". Escape and closing the box count as No even when Yes is the
// default button.
std::string QtDialogs::ask(const std::string& title, const std::string& text,
                           const std::string& details, Answer byDefault) {
  QMessageBox box(QMessageBox::Question, qs(title), qs(text), QMessageBox::Yes | QMessageBox::No,
                  parent_);
  // What the answer makes final, behind the box's "Show Details..." button.
  if (!details.empty()) box.setDetailedText(qs(details));
  box.setDefaultButton(byDefault == Answer::kYes ? QMessageBox::Yes : QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  return box.exec() == QMessageBox::Yes ? "Yes" : "No";
}

// Cancelling returns an empty string, the same as accepting an empty field, so the caller cannot
// tell the two apart.
std::string QtDialogs::input(const std::string& title, const std::string& prompt) {
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(qs(title));
  dialog.setLabelText(qs(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted) return "";
  return dialog.textValue().toStdString();
}

void QtDialogs::stop(const std::string& title, const std::string& text) {
  showBox(parent_, QMessageBox::Critical, title, text);
}

void QtDialogs::info(const std::string& title, const std::string& text) {
  showBox(parent_, QMessageBox::Information, title, text);
}

void QtDialogs::stack(const std::string& title, const std::vector<std::string>& messages) {
  std::string all;
  // The line break goes in front of an entry once there is text before it, so "a" and "b" become
  // two lines with no blank one at either end.
  for (const std::string& m : messages) all += (all.empty() ? "" : "\n") + m;
  showBox(parent_, QMessageBox::Critical, title, all);
}

void QtDialogs::status(const std::string& text) {
  // Stored before the listener is called, so a listener that reads statusLine() gets the new text.
  statusLine_ = text;
  if (onStatus_) onStatus_(text);
}

}  // namespace app::window
