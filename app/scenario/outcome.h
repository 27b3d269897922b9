#pragma once
// What one command or expectation of a script came to, and so how the run goes on.

#include <string>
#include <utility>

namespace scenario {

class Outcome {
 public:
  enum class Kind {
    kMet,             // the run goes on
    kUnmet,           // a FAIL line; the run exits kRunUnmet
    kScriptError,     // the script asks for what cannot be; the run exits kRunUnreadable
    kFormCannotOpen,  // a FAIL line; the run exits kRunNoStore (a form is never half open)
  };

  static Outcome met() { return Outcome(Kind::kMet, "", ""); }
  // `expected` and `seen` are the FAIL line's "expected ..., saw ...".
  static Outcome unmet(std::string expected, std::string seen) {
    return Outcome(Kind::kUnmet, std::move(expected), std::move(seen));
  }
  // `message` is printed after the script's file and line.
  static Outcome scriptError(std::string message) {
    return Outcome(Kind::kScriptError, "", std::move(message));
  }
  static Outcome formCannotOpen(const std::string& user) {
    return Outcome(Kind::kFormCannotOpen, user + "'s form to open", "it cannot open");
  }

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ == Kind::kMet; }
  const std::string& expected() const { return expected_; }
  // What was seen; for a script error, what is wrong with the script.
  const std::string& seen() const { return seen_; }

 private:
  Outcome(Kind kind, std::string expected, std::string seen)
      : kind_(kind), expected_(std::move(expected)), seen_(std::move(seen)) {}

  Kind kind_;
  std::string expected_;
  std::string seen_;
};

// A text as a FAIL line shows what was expected or seen.
inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace scenario
