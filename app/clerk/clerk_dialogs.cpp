/*
 * Answers a form's dialogs without a screen. Questions and inputs go through ask(), which settles
 * the answer first; messages go through tell() with none. Both end in record(), which calls
 * onShown() and then updates the last message and the kept lines. Status lines take their own path
 * and are not kept as dialogs.
 */
#include "app/clerk/clerk_dialogs.h"

namespace clerk {

// Only a question's first text is written, so its details reach onShown() but not the line. A
// stack writes its entries joined: "a" and "b" under title T give "stack T: a | b".
std::string ClerkDialogs::Shown::line() const {
  switch (kind) {
    case Kind::kQuestion:
    case Kind::kInput:
      return std::string(kind == Kind::kQuestion ? "question " : "input ") + title + ": " +
             (texts.empty() ? "" : texts.front()) + " -> " + answer;
    case Kind::kStop:
    case Kind::kInfo:
      return std::string(kind == Kind::kStop ? "stop " : "info ") + title + ": " +
             (texts.empty() ? "" : texts.front());
    case Kind::kStack: {
      std::string all;
      for (const std::string& t : texts) all += (all.empty() ? "" : " | ") + t;
      return "stack " + title + ": " + all;
    }
  }
  return {};
}

ClerkDialogs::ClerkDialogs(Keep keep) : keep_(keep), answers_(&ownAnswers_) {}

ClerkDialogs::ClerkDialogs(std::deque<std::string>& answers)
    : keep_(Keep::kAll), answers_(&answers) {}

std::string ClerkDialogs::question(const std::string& title, const std::string& text) {
  return ask(Shown::Kind::kQuestion, title, {text});
}

std::string ClerkDialogs::question(const std::string& title, const std::string& text,
                                   const std::string& details) {
  return ask(Shown::Kind::kQuestion, title, {text, details});
}

std::string ClerkDialogs::input(const std::string& title, const std::string& prompt) {
  return ask(Shown::Kind::kInput, title, {prompt});
}

void ClerkDialogs::stop(const std::string& title, const std::string& text) {
  tell(Shown::Kind::kStop, title, {text});
}

void ClerkDialogs::info(const std::string& title, const std::string& text) {
  tell(Shown::Kind::kInfo, title, {text});
}

void ClerkDialogs::stack(const std::string& title, const std::vector<std::string>& messages) {
  tell(Shown::Kind::kStack, title, messages);
}

void ClerkDialogs::status(const std::string& text) {
  statusLine = text;
  onStatus(text);
}

std::string ClerkDialogs::ask(Shown::Kind kind, const std::string& title,
                              std::vector<std::string> texts) {
  // The fallback holds only when the queue is empty; a queued empty string still counts as an
  // answer. With "Yes" alone queued, the first question gets "Yes" and the second the fallback.
  std::string answer = fallback_;
  if (!answers_->empty()) {
    answer = std::move(answers_->front());
    answers_->pop_front();
  }
  record({kind, title, std::move(texts), answer});
  return answer;
}

void ClerkDialogs::tell(Shown::Kind kind, const std::string& title,
                        std::vector<std::string> texts) {
  record({kind, title, std::move(texts), ""});
}

void ClerkDialogs::record(Shown dialog) {
  // The hook runs first, so an override that reads shown or lastMessage() sees them as they were
  // before this dialog.
  onShown(dialog);
  // A question or input leaves the last message standing, so it can still be read afterwards.
  const bool message = dialog.kind != Shown::Kind::kQuestion && dialog.kind != Shown::Kind::kInput;
  if (message) lastMessage_ = dialog.texts.empty() ? std::string() : dialog.texts.front();
  if (keep_ == Keep::kAll) shown.push_back(dialog.line());
}

}  // namespace clerk
