// Event delivery: prefilter, target, containers, default response, and its three exits;
// nested raises, posted actions, fail and tryCall, and when the error event runs.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/form/form.h"
#include "tests/support/form_fixture.h"

namespace host::form {
namespace {

using clerk::Clerk;

constexpr int kPlainAction = 0x0c30;  // an id with no special meaning

// Children are given in place, so the nesting of the calls is the nesting of the objects.
ObjectSpec object(const char* name, ObjectClass cls, std::vector<ObjectSpec> children = {}) {
  ObjectSpec spec;
  spec.name = name;
  spec.cls = cls;
  spec.children = std::move(children);
  return spec;
}

// One chain, Form > Page > Outer > Inner. Delivery to Inner climbs it from the inside out, so the
// expected logs below follow directly from this nesting.
FormSpec smallForm() {
  FormSpec spec;
  spec.form = object(
      "Form", ObjectClass::kForm,
      {object("Page", ObjectClass::kPage,
              {object("Outer", ObjectClass::kBox, {object("Inner", ObjectClass::kButton)})})});
  return spec;
}

// Records each call in the shared log, then does what the test asks of it.
class Recorder final : public Handler {
 public:
  // The log is held by reference and shared by all recorders, which is what makes the order
  // between different handlers visible.
  Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  // The entry is written before the hook runs, so a handler that fails or unwinds is still on
  // record. The "(pre)" mark tells the form's prefilter call from an ordinary one.
  void action(Event& e) override {
    log_.push_back(name_ + (e.isPreFilter() ? "(pre)" : ""));
    if (onAction) onAction(e);
  }
  void error(Event& e) override {
    log_.push_back(name_ + ":error");
    if (onError) onError(e);
  }
  std::function<void(Event&)> onAction;
  std::function<void(Event&)> onError;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

class EventDispatchTest : public ::testing::Test {
 protected:
  // The clerk supplies only the session, environment and dialogs; the form under test is the small
  // one built here. Each of its four objects gets a recorder.
  EventDispatchTest() {
    testsupport::makeEmptyStore(dir.path());
    user = std::make_unique<Clerk>(dir.path(), dir.sub("private"), "alice",
                                   clerk::ClerkSetup::sessionOnly());
    form = std::make_unique<Form>(smallForm(), user->session(), user->env(), user->dialogs());
    formHandler = attach(form->root(), "form");
    page = attach(form->page(), "page");
    outer = attach(*form->find("Outer"), "outer");
    inner = attach(*form->find("Inner"), "inner");
    // Stands in for the host's response to an action. A "default:" entry therefore means that no
    // handler stopped the delivery before its end.
    form->defaults().setFallback(EventKind::kAction, [this](Event& e) {
      log.push_back("default:" + std::to_string(e.id()));
    });
  }

  Recorder* attach(UIObject& object, const std::string& name) {
    return static_cast<Recorder*>(&form->attach(object, std::make_unique<Recorder>(name, log)));
  }

  UIObject& target() { return *form->find("Inner"); }

  // The form is declared after the clerk whose session and dialogs it is given, so it is destroyed
  // first.
  testsupport::TempDir dir;
  std::unique_ptr<Clerk> user;
  std::unique_ptr<Form> form;
  std::vector<std::string> log;
  Recorder *formHandler, *page, *outer, *inner;
};

// An empty who lets all handlers just record. The answer is what raising the action returns, and
// expected is the complete log, so an extra call fails the case as well as a missing one.
struct ExitCase {
  const char* name;
  const char* who;  // which handler acts
  std::function<void(Event&)> act;
  bool answer;
  std::vector<std::string> expected;
};

// An error code stops the delivery and makes the raise return false; disableDefault stops it too,
// but the raise returns true. With doDefault the remaining handlers and the default response run
// inside the call, and are not run again once the handler returns.
TEST_F(EventDispatchTest, DeliveryOrderAndItsThreeExits) {
  const std::string dflt = "default:" + std::to_string(kPlainAction);
  const std::vector<ExitCase> cases = {
      {"plain", "", nullptr, true, {"form(pre)", "inner", "outer", "page", dflt}},
      {"prefilter error code",
       "form",
       [](Event& e) { e.setErrorCode(UserError); },
       false,
       {"form(pre)"}},
      {"prefilter disableDefault",
       "form",
       [](Event& e) { e.disableDefault(); },
       true,
       {"form(pre)"}},
      {"prefilter doDefault",
       "form",
       [this](Event& e) {
         EXPECT_TRUE(e.doDefault());
         // The same event has meanwhile passed through the target and containers, yet the handler
         // finds its own prefilter state again after the call.
         EXPECT_TRUE(e.isPreFilter());
         log.push_back("form(after)");
       },
       true,
       {"form(pre)", "inner", "outer", "page", dflt, "form(after)"}},
      {"target error code",
       "inner",
       [](Event& e) { e.setErrorCode(UserError); },
       false,
       {"form(pre)", "inner"}},
      {"container disableDefault",
       "outer",
       [](Event& e) { e.disableDefault(); },
       true,
       {"form(pre)", "inner", "outer"}},
      {"container doDefault",
       "outer",
       [this](Event& e) {
         EXPECT_FALSE(e.isPreFilter());
         e.doDefault();
         log.push_back("outer(after)");
       },
       true,
       {"form(pre)", "inner", "outer", "page", dflt, "outer(after)"}},
      {"doDefault sees a later error code",
       "outer",
       [this](Event& e) {
         // Set here and not in the table, because a case can name only one acting handler. The
         // page's refusal comes before the default response, so doDefault returns false and no
         // "default:" entry follows.
         page->onAction = [](Event& inner) { inner.setErrorCode(UserError); };
         EXPECT_FALSE(e.doDefault());
       },
       false,
       {"form(pre)", "inner", "outer", "page"}},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // Clears every hook, including the one a case's action puts on the page, so that no case
    // affects the next.
    for (Recorder* r : {formHandler, page, outer, inner}) r->onAction = nullptr;
    std::map<std::string, Recorder*> by{
        {"form", formHandler}, {"inner", inner}, {"outer", outer}, {"page", page}};
    // A non-empty who must be one of the four names above: operator[] would insert a null pointer
    // for another one, and it would be dereferenced here.
    if (*c.who) by[c.who]->onAction = c.act;
    EXPECT_EQ(target().action(kPlainAction), c.answer);
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(EventDispatchTest, NestedRaisesRunCompletelyBeforeTheRaiseReturns) {
  inner->onAction = [this](Event& e) {
    if (e.id() != kPlainAction) return;
    log.push_back("raise");
    EXPECT_TRUE(form->find("Outer")->action(kPlainAction + 1));
    log.push_back("back");
  };
  EXPECT_TRUE(target().action(kPlainAction));
  const std::string d0 = "default:" + std::to_string(kPlainAction),
                    d1 = "default:" + std::to_string(kPlainAction + 1);
  // The nested event has its own prefilter call, starts at Outer and reaches its default response
  // before "back". Only then does the first event go on to outer and page.
  EXPECT_EQ(log, (std::vector<std::string>{"form(pre)", "inner", "raise", "form(pre)", "outer",
                                           "page", d1, "back", "outer", "page", d0}));
}

// Each call of inner raises the action once more. The raise beyond the limit returns false without
// reaching inner, so the number of calls equals kMaxDepth, and every level then passes the failure
// up through its own error code.
TEST_F(EventDispatchTest, RunawayNestingFailsWithAHostErrorInsteadOfOverflowing) {
  int calls = 0;
  inner->onAction = [&](Event& e) {
    ++calls;
    if (!target().action(kPlainAction)) e.setErrorCode(UserError);
  };
  EXPECT_FALSE(target().action(kPlainAction));
  EXPECT_EQ(calls, Dispatcher::kMaxDepth);
  // Each level set UserError on its event, but the form still reports the nesting error: an
  // event's error code and the form's error stack are separate.
  EXPECT_EQ(form->errorCode(), kNestingTooDeep);
}

TEST_F(EventDispatchTest, PostedActionsRunAfterTheHostEventInOrder) {
  inner->onAction = [this](Event& e) {
    // The posted actions come to this same handler; the check on the id keeps them from posting
    // again.
    if (e.id() == kPlainAction) {
      target().postaction(kPlainAction + 1);
      target().postaction(kPlainAction + 2);
      log.push_back("posted");
    }
  };
  formHandler->onAction = nullptr;
  Event click(EventKind::kAction, target());
  click.setId(kPlainAction);
  // Posted actions wait while the event that posted them finishes, and have all run by the time
  // this call returns.
  form->deliverFromHost(click);
  std::vector<std::string> ids;
  for (const std::string& line : log) {
    // The rfind with position 0 tests for a prefix. Only the default responses and the "posted"
    // mark are kept, since the handlers' own entries say nothing about the order of the queue.
    if (line.rfind("default:", 0) == 0 || line == "posted") ids.push_back(line);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"posted", "default:" + std::to_string(kPlainAction),
                                           "default:" + std::to_string(kPlainAction + 1),
                                           "default:" + std::to_string(kPlainAction + 2)}));
}

TEST_F(EventDispatchTest, FailUnwindsToTheNearestTryElseFailsItsEvent) {
  inner->onAction = [this](Event&) { form->fail(UserError + 101, "no key"); };
  // No try: the event the failure is in fails, and the message stays.
  EXPECT_FALSE(target().action(kPlainAction));
  EXPECT_EQ(form->errorMessage(), "no key");
  // The message would otherwise still be there for the second half, whose last check could then
  // pass without a new failure.
  form->errorClear();

  // A try inside the same event catches it; onFail runs and the stack is kept.
  bool onFailRan = false;
  outer->onAction = nullptr;
  formHandler->onAction = [&](Event& e) {
    if (!e.isPreFilter()) return;
    // The failure in inner unwinds out of doDefault to this tryCall, which returns false. The
    // handler sets no error code, so the event itself succeeds.
    EXPECT_FALSE(form->tryCall([&] { e.doDefault(); }, [&] { onFailRan = true; }));
  };
  EXPECT_TRUE(target().action(kPlainAction));
  EXPECT_TRUE(onFailRan);
  EXPECT_EQ(form->errorMessage(), "no key");
  // The log spans both halves of the test, so neither failure let the delivery go on to the
  // container.
  EXPECT_EQ(std::count(log.begin(), log.end(), "outer"), 0)
      << "nothing delivered after the unwinding";
}

TEST_F(EventDispatchTest, ErrorEventFollowsOnlyHostDeliveredEvents) {
  formHandler->onError = [this](Event& e) {
    EXPECT_FALSE(e.isPreFilter());
    // Clearing the entry after showing it marks it as dealt with; the empty stack at the end of
    // the test depends on it.
    if (form->errorCode() == UserError) {
      form->msgStop("Error", form->errorMessage());
      form->errorClear();
    }
  };
  // A failing nested raise does not call the error handler itself.
  inner->onAction = [this](Event& e) {
    // The first delivery takes the other branch and raises this id. The nested event then logs the
    // error and fails, and the outer one fails in turn: two failed events, but one error call, for
    // the one the host delivered.
    if (e.id() == kPlainAction + 1) {
      form->errorLog(UserError, "Please fill in name");
      e.setErrorCode(UserError);
    } else if (!form->find("Inner")->action(kPlainAction + 1)) {
      e.setErrorCode(UserError);
    }
  };
  Event key(EventKind::kAction, target());
  key.setId(kPlainAction);
  form->deliverFromHost(key);
  EXPECT_EQ(std::count(log.begin(), log.end(), "form:error"), 1);
  EXPECT_EQ(user->dialogs().shown, std::vector<std::string>{"stop Error: Please fill in name"});
  EXPECT_TRUE(user->session().errors().empty());
}

TEST_F(EventDispatchTest, HostEntriesOfAFailedEventAreShownAndThoseOfASucceededOneDropped) {
  // A refusal that the logic checked and handled leaves a host entry under an event that
  // succeeds: it is dropped without an error event, while a form entry pushed without failing
  // the event (a warning) still goes to the error event.
  inner->onAction = [this](Event&) {
    // The entry is pushed without an error code on the event, so the event counts as succeeded.
    form->errorLog(kRecordLocked, "MASTER.DB record 1 is locked by another user");
  };
  Event handled(EventKind::kAction, target());
  handled.setId(kPlainAction);
  form->deliverFromHost(handled);
  EXPECT_EQ(std::count(log.begin(), log.end(), "form:error"), 0);
  EXPECT_TRUE(user->dialogs().shown.empty());
  EXPECT_TRUE(user->session().errors().empty());

  inner->onAction = [this](Event&) {
    form->errorLog(kDuplicateKey, "Entitylk has a record with that key already");
    // The form's own entries use codes counted from UserError, and this one lies on top of a host
    // entry. Afterwards only the warning is left, so the host entry below it was dropped.
    form->errorLog(UserError + 100, "a warning");
  };
  Event warned(EventKind::kAction, target());
  warned.setId(kPlainAction);
  form->deliverFromHost(warned);
  EXPECT_EQ(std::count(log.begin(), log.end(), "form:error"), 1);
  ASSERT_EQ(user->session().errors().entries().size(), 1u);
  EXPECT_EQ(form->errorMessage(), "a warning");
  form->errorClear();

  // A failed event: the host's entry on top is shown by its default response, which empties
  // the stack.
  log.clear();
  inner->onAction = [this](Event& e) {
    form->errorLog(kRecordLocked, "MASTER.DB record 1 is locked by another user");
    // The error code is what separates this case from the first one: the same entry is now shown
    // instead of dropped.
    e.setErrorCode(kRecordLocked);
  };
  Event failed(EventKind::kAction, target());
  failed.setId(kPlainAction);
  form->deliverFromHost(failed);
  EXPECT_EQ(std::count(log.begin(), log.end(), "form:error"), 1);
  // No handler hook is set for the error event, so this dialog comes from the default response. It
  // is the first in the whole test, as the two earlier events showed none.
  EXPECT_EQ(user->dialogs().shown,
            std::vector<std::string>{"stop Error: MASTER.DB record 1 is locked by another user"});
  EXPECT_TRUE(user->session().errors().empty());

  // A user entry the form's handler did not clear stays for the form to show.
  user->dialogs().shown.clear();
  inner->onAction = [this](Event& e) {
    form->errorLog(UserError + 101, "fatal");
    e.setErrorCode(UserError);
  };
  Event again(EventKind::kAction, target());
  again.setId(kPlainAction);
  form->deliverFromHost(again);
  EXPECT_TRUE(user->dialogs().shown.empty());
  EXPECT_EQ(form->errorMessage(), "fatal");
}

TEST_F(EventDispatchTest, HostEntriesUnderAFormEntryOfASucceededEventReachTheWholeStackShown) {
  // A button's handler does not use the result of the action it raised, so its event succeeds
  // although the action met a host error and the form reported it as fatal. The host's reason
  // lies under the form's entries and is shown with them; a host entry pushed after them, and
  // the ones a display of the top alone leaves, go.
  formHandler->onError = [this](Event& e) {
    // The error hook acts on the ordinary call only, so the stack could not be shown twice for one
    // event.
    if (e.isPreFilter()) return;
    // Only the fatal code asks for the whole stack; a warning, with UserError + 100, passes
    // without a dialog.
    if (form->errorCode() == UserError + 101) form->errorShow("A fatal error has occurred");
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> pushed;  // oldest first
    // The dialog lists the entries from the oldest to the newest, separated by " | ".
    std::vector<std::string> shown;
    std::vector<std::string> left;  // on the stack afterwards
  };
  // In the second case five entries are pushed. The locked-record entry on top goes before the
  // error event, so the handler finds UserError + 101 and shows the remaining four, and nothing is
  // left. In the third the handler shows nothing, so the duplicate-key entry goes and the warning
  // stays.
  const std::vector<Case> cases = {
      {"fatal over the host's reason",
       {{kNoCurrentRecord, "Table DETAIL.DB has no current record"},
        {UserError + 101, "A fatal error has occurred."}},
       {"stack A fatal error has occurred: Table DETAIL.DB has no current record | A fatal "
        "error has occurred."},
       {}},
      {"specific and general fatal messages over two host entries, one more on top",
       {{kStoreFault, "the read failed"},
        {kNoCurrentRecord, "Table DETAIL.DB has no current record"},
        {UserError + 101, "Cannot delete the line items"},
        {UserError + 101, "A fatal error has occurred."},
        {kRecordLocked, "MASTER.DB record 1 is locked by another user"}},
       {"stack A fatal error has occurred: the read failed | Table DETAIL.DB has no current "
        "record | Cannot delete the line items | A fatal error has occurred."},
       {}},
      {"a warning over a host entry, not shown by the whole stack",
       {{kDuplicateKey, "Entitylk has a record with that key already"},
        {UserError + 100, "a warning"}},
       {},
       {"a warning"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user->dialogs().shown.clear();
    // The last case leaves an entry on purpose, so each case has to begin by emptying the stack.
    form->errorClear();
    // Capturing the case by reference is sound because the event is delivered within the same turn
    // of the loop.
    inner->onAction = [&](Event&) {
      for (const auto& [code, text] : c.pushed) form->errorLog(code, text);
    };
    Event pressed(EventKind::kAction, target());
    pressed.setId(kPlainAction);
    form->deliverFromHost(pressed);
    // Pushing entries alone never fails an event; without this check a case could pass by way of
    // the failed-event rules.
    EXPECT_EQ(pressed.errorCode(), peOK);
    EXPECT_EQ(user->dialogs().shown, c.shown);
    std::vector<std::string> left;
    for (const ErrorEntry& e : user->session().errors().entries()) left.push_back(e.message);
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(EventDispatchTest, NamesResolveInsideTheObjectWithoutRegardToCase) {
  EXPECT_EQ(form->find("inner"), &target());
  // A dotted name is followed from container to object and may start below the page.
  EXPECT_EQ(form->find("OUTER.inner"), &target());
  EXPECT_EQ(form->find("Missing"), nullptr);
  // The full name begins at the page and leaves the form out; the container name is the same path
  // without its last part.
  EXPECT_EQ(target().fullname(), "Page.Outer.Inner");
  EXPECT_EQ(target().containername(), "Page.Outer");
  EXPECT_EQ(target().className(), "Button");
}

}  // namespace
}  // namespace host::form
