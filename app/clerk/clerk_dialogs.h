#pragma once
// Dialogs with no screen: every question and every value asked for is answered from a queue of
// answers (or one answer when the queue is empty), and what was shown is remembered for the
// caller to look at, one line a dialog. A driver that also prints the dialogs, or keeps them
// its own way, does so in onShown().

#include <deque>
#include <string>
#include <vector>

#include "host/form/dialogs.h"

namespace clerk {

class ClerkDialogs : public host::form::Dialogs {
 public:
  enum class Keep {
    kAll,          // every dialog, until forgotten
    kLastMessage,  // only the latest stop, info or stack (a benchmark asks thousands)
  };

  // A dialog as it is shown.
  struct Shown {
    enum class Kind { kQuestion, kInput, kStop, kInfo, kStack };
    Kind kind = Kind::kStop;
    std::string title;
    std::vector<std::string> texts;  // the text (and a question's details), or a stack's entries
    std::string answer;              // what a question or an input was answered

    // One line: "question TITLE: TEXT -> ANSWER", "input TITLE: PROMPT -> ANSWER",
    // "stop TITLE: TEXT", "info TITLE: TEXT", "stack TITLE: FIRST | SECOND".
    std::string line() const;
  };

  // The answers come from a queue of the dialogs' own.
  explicit ClerkDialogs(Keep keep = Keep::kAll);
  // The answers come from `answers`, which several users' dialogs may share; it must outlive
  // the dialogs.
  explicit ClerkDialogs(std::deque<std::string>& answers);
  ClerkDialogs(const ClerkDialogs&) = delete;
  ClerkDialogs& operator=(const ClerkDialogs&) = delete;

  std::string question(const std::string& title, const std::string& text) override;
  std::string question(const std::string& title, const std::string& text,
                       const std::string& details) override;
  std::string input(const std::string& title, const std::string& prompt) override;
  void stop(const std::string& title, const std::string& text) override;
  void info(const std::string& title, const std::string& text) override;
  void stack(const std::string& title, const std::vector<std::string>& messages) override;
  void status(const std::string& text) override;

  // The queue the next answers are taken from, front first.
  std::deque<std::string>& answers() { return *answers_; }
  // The answer when the queue is empty ("No" unless told).
  void setFallbackAnswer(std::string answer) { fallback_ = std::move(answer); }

  // The line() of each dialog shown since the last clear, oldest first (none with
  // Keep::kLastMessage).
  std::vector<std::string> shown;
  // The text of the latest stop or info, or the first entry of the latest stack; "" if none.
  const std::string& lastMessage() const { return lastMessage_; }
  std::string statusLine;

 protected:
  // Called with each dialog as it is shown, after it was answered.
  virtual void onShown(const Shown& dialog) { (void)dialog; }
  // Called with each status line as it is set.
  virtual void onStatus(const std::string& text) { (void)text; }

 private:
  std::string ask(Shown::Kind kind, const std::string& title, std::vector<std::string> texts);
  void tell(Shown::Kind kind, const std::string& title, std::vector<std::string> texts);
  void record(Shown dialog);

  Keep keep_;
  std::deque<std::string> ownAnswers_;
  std::deque<std::string>* answers_;
  std::string fallback_ = "No";
  std::string lastMessage_;
};

}  // namespace clerk
