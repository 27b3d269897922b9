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

void ScriptedDialogs::onShown(const Shown& dialog) {
  sinceExpect.push_back(dialog);
  using Kind = Shown::Kind;
  if (dialog.kind == Kind::kQuestion || dialog.kind == Kind::kInput) {
    // A value asked for is printed as a question: the script's next answer is the value typed.
    // A question's details follow it, each of their lines on a line of its own.
    std::string line =
        "question " + dialog.title + ": " + dialog.texts.front() + " -> " + dialog.answer;
    if (dialog.texts.size() > 1) line += "\n" + dialog.texts[1];
    print(line);
    return;
  }
  std::string all;
  for (const std::string& t : dialog.texts) all += (all.empty() ? "" : "\n") + t;
  print("dialog " + dialog.title + ": " + all);
}

void ScriptedDialogs::onStatus(const std::string& text) { print("status: " + text); }

UserForm::UserForm(std::string user, host::Date today, std::ostream& out,
                   std::deque<std::string>& answers)
    : user_(user), env_(user, today, clerk::ClerkEnv::Sleep::kReal), dialogs_(user, out, answers) {}

UserForm::~UserForm() { crash(); }

bool UserForm::open(const host::StoreLocation& shared, const std::string& privateRoot,
                    const std::function<void(host::form::Form&)>& installLogic,
                    const host::form::FormSpec& spec) {
  if (isOpen()) return true;
  // A form opened anew shows nothing of the one before it (a crashed one's status line).
  dialogs_.statusLine.clear();
  host::StatusOr<std::unique_ptr<clerk::ClerkForm>> opened =
      clerk::ClerkForm::openSession(shared, privateRoot, user_, {});
  if (!opened) {
    dialogs_.stop("Error", opened.status().message());
    return false;
  }
  clerk_ = std::move(opened).value();
  privatePath_ = clerk_->session().privatePath();
  clerk::FormOptions options;
  options.installLogic = installLogic;
  options.spec = &spec;
  host::Status s = clerk_->openForm(env_, dialogs_, options);
  if (!s) {
    // A refusal by the logic has been shown already.
    if (s.code() != host::kFormRefused) dialogs_.stop("Error", s.message());
    crash();
    return false;
  }
  return true;
}

bool UserForm::close() {
  if (!isOpen()) return true;
  if (!clerk_->close()) return false;
  crash();
  return true;
}

void UserForm::crash() { clerk_.reset(); }

}  // namespace scenario
