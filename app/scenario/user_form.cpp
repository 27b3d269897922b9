#include "app/scenario/user_form.h"

#include <ostream>

#include "host/form/display_format.h"
#include "host/form/editor.h"

namespace scenario {

void ScriptedDialogs::print(const std::string& line) {
  // A text of several lines goes on with the prefix and a tab.
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t nl = line.find('\n', start);
    out_ << '[' << user_ << "] " << (first ? "" : "\t")
         << line.substr(start, nl == std::string::npos ? nl : nl - start) << '\n';
    first = false;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

std::string ScriptedDialogs::nextAnswer() {
  if (answers_.empty()) return "No";
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::string ScriptedDialogs::question(const std::string& title, const std::string& text) {
  const std::string answer = nextAnswer();
  print("question " + title + ": " + text + " -> " + answer);
  shown.push_back({title, {text}});
  return answer;
}

std::string ScriptedDialogs::question(const std::string& title, const std::string& text,
                                      const std::string& details) {
  const std::string answer = nextAnswer();
  print("question " + title + ": " + text + " -> " + answer + "\n" + details);
  shown.push_back({title, {text, details}});
  return answer;
}

std::string ScriptedDialogs::input(const std::string& title, const std::string& prompt) {
  return question(title, prompt);
}

void ScriptedDialogs::show(const std::string& title, const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += (all.empty() ? "" : "\n") + t;
  print("dialog " + title + ": " + all);
  shown.push_back({title, texts});
}

void ScriptedDialogs::status(const std::string& text) {
  statusLine = text;
  print("status: " + text);
}

UserForm::UserForm(std::string user, host::Date today, std::ostream& out,
                   std::deque<std::string>& answers)
    : user_(user), env_(user, today, host::makeSystemEnv()), dialogs_(user, out, answers) {}

UserForm::~UserForm() { crash(); }

bool UserForm::open(const host::StoreLocation& shared, const std::string& privateRoot,
                    const std::function<void(host::form::Form&)>& installLogic,
                    const host::form::FormSpec& spec) {
  if (form_) return true;
  // A form opened anew shows nothing of the one before it (a crashed one's status line).
  dialogs_.statusLine.clear();
  host::Status s = host::Session::open(shared, privateRoot, user_, session_);
  if (!s) {
    dialogs_.stop("Error", s.message());
    return false;
  }
  privatePath_ = session_->privatePath();
  form_ = std::make_unique<host::form::Form>(spec, *session_, env_, dialogs_);
  if (installLogic) installLogic(*form_);
  s = form_->open(host::form::RegionalSettings::fixedForScripts());
  if (!s) {
    // A refusal by the logic has been shown already.
    if (s.code() != host::kFormRefused) dialogs_.stop("Error", s.message());
    crash();
    return false;
  }
  return true;
}

bool UserForm::close() {
  if (!form_) return true;
  if (!form_->close()) return false;
  crash();
  return true;
}

void UserForm::crash() {
  form_.reset();
  session_.reset();
}

}  // namespace scenario
