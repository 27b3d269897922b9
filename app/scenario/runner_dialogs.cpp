// The expect forms about the dialogs a user's form has shown, and its status line.

#include "app/scenario/runner.h"
#include "app/scenario/user_form.h"

namespace scenario {

namespace {

// The dialogs shown since the last look; each expect looks at them once.
std::vector<ScriptedDialogs::Shown> takeShown(UserForm& u) {
  std::vector<ScriptedDialogs::Shown> shown = std::move(u.dialogs().sinceExpect);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly.
  u.dialogs().sinceExpect.clear();
  return shown;
}

std::string firstText(const ScriptedDialogs::Shown& d) {
  return d.texts.empty() ? "" : d.texts.front();
}

}  // namespace

Outcome Runner::run(const ExpectDialog& c) {
  UserForm* u = current();
  if (!u) return Outcome::unmet("dialog " + c.title, "no user");
  std::string seen;
  // The whole list is taken even when an early dialog matches. Of two dialogs shown together, a
  // second expect in a row would therefore find neither.
  for (const auto& d : takeShown(*u)) {
    if (d.title == c.title) {
      if (!c.text) return Outcome::met();
      for (const std::string& t : d.texts) {
        // A part of one of the texts is enough. A dialog with the right title but other texts
        // falls through and is listed in the FAIL line.
        if (t.find(*c.text) != std::string::npos) return Outcome::met();
      }
    }
    seen += (seen.empty() ? "" : "; ") + d.title + ": " + firstText(d);
  }
  return Outcome::unmet("dialog " + c.title + (c.text ? " " + quoted(*c.text) : ""),
                        seen.empty() ? "no dialog" : seen);
}

Outcome Runner::run(const ExpectNoDialog&) {
  UserForm* u = current();
  // Without a user no dialog can have been shown, so this is met, whereas ExpectDialog is unmet.
  if (!u) return Outcome::met();
  const std::vector<ScriptedDialogs::Shown> shown = takeShown(*u);
  if (shown.empty()) return Outcome::met();
  return Outcome::unmet("no dialog",
                        "dialog " + shown.front().title + ": " + firstText(shown.front()));
}

Outcome Runner::run(const ExpectStatus& c) {
  UserForm* u = current();
  // The status line is read without being consumed, so several expects in a row can match the same
  // one.
  const std::string line = u ? u->dialogs().statusLine : "";
  if (line.find(c.text) != std::string::npos) return Outcome::met();
  return Outcome::unmet("status " + quoted(c.text), quoted(line));
}

}  // namespace scenario
