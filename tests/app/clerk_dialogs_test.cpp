// The dialogs every screenless clerk answers with: the answers in order from a queue (shared
// by several users' dialogs in a scenario run), then the one answer, and what was shown.

#include "app/clerk/clerk_dialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace clerk {
namespace {

TEST(ClerkDialogsTest, SharedAnswersGoInTurnToWhicheverAsksThenTheFallback) {
  std::deque<std::string> answers = {"Yes", "Acme", "No"};
  // Both take answers from the same queue, not from copies, so an answer given to one is gone for
  // the other. The queue has to outlive them both.
  ClerkDialogs alice(answers), bob(answers);
  bob.setFallbackAnswer("Yes");
  EXPECT_EQ(alice.question("Confirmation", "Save?"), "Yes");
  EXPECT_EQ(bob.input("Search", "Name"), "Acme");
  // The detail text given as third argument does not appear in the lines remembered below.
  EXPECT_EQ(alice.question("Confirmation", "Delete?", "all its lines"), "No");
  EXPECT_TRUE(answers.empty());
  // The queue is empty from here on. Alice was given no fallback and answers "No"; the one set for
  // bob is his alone.
  EXPECT_EQ(alice.question("Confirmation", "Again?"), "No");
  EXPECT_EQ(bob.question("Confirmation", "Again?"), "Yes");
  EXPECT_EQ(alice.shown, (std::vector<std::string>{"question Confirmation: Save? -> Yes",
                                                   "question Confirmation: Delete? -> No",
                                                   "question Confirmation: Again? -> No"}));
  EXPECT_EQ(bob.shown, (std::vector<std::string>{"input Search: Name -> Acme",
                                                 "question Confirmation: Again? -> Yes"}));
}

TEST(ClerkDialogsTest, KeepingTheLastMessageRemembersNoLinesAndIgnoresQuestions) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*show)(ClerkDialogs&);
    const char* last;
  };
  const Case cases[] = {
      {"a stop", [](ClerkDialogs& d) { d.stop("Error", "locked by bob"); }, "locked by bob"},
      {"an info", [](ClerkDialogs& d) { d.info("Warning", "post it first"); }, "post it first"},
      {"a stack's first entry",
       [](ClerkDialogs& d) {
         d.stack("A fatal error has occurred", {"no counter", "rolled back"});
       },
       "no counter"},
      {"an empty stack", [](ClerkDialogs& d) { d.stack("Errors", {}); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClerkDialogs d(ClerkDialogs::Keep::kLastMessage);
    // Sets a message first, so that each case must replace it. The empty stack has to clear it to
    // "" and not leave the earlier one standing.
    d.stop("Error", "an earlier one");
    c.show(d);
    // Asked after the message, to show that a question does not become the last message. With no
    // queue, the answer is the default "No".
    EXPECT_EQ(d.question("Confirmation", "Continue?"), "No");
    EXPECT_EQ(d.lastMessage(), c.last);
    EXPECT_TRUE(d.shown.empty());
  }
}

}  // namespace
}  // namespace clerk
