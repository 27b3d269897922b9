// The events the engine raises on its own and what a refusal does: logic attached to the
// invoice form sees each change and move first, and can stop it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/form/host_constants.h"
#include "tests/support/invoice_form.h"

namespace host::form {
namespace {

using clerk::Clerk;

// The form's prefilter: records what passes and refuses what the test says.
class Watcher final : public Handler {
 public:
  // Returning outside the prefilter pass keeps each action to one entry and means a refusal always
  // falls before the target's own handler and the host's response.
  void action(Event& e) override {
    if (!e.isPreFilter()) return;
    seen.push_back("action " + std::to_string(e.id()) + " on " + e.target().name());
    // The entry is made first, so a refused action still shows in the log.
    if (e.id() == refuseAction) e.setErrorCode(UserError);
  }
  void keyChar(Event& e) override {
    if (!e.isPreFilter()) return;
    // What the form's touch detection looks at, before the host begins a blank record.
    seen.push_back(std::string("keyChar ") +
                   (form->active().recordStatus("New") ? "new" : "stored") +
                   (form->active().blankRecord() ? " blank" : ""));
  }
  // An entry reads, for example, "canDepart Record to Page1.Master by user": the class of the
  // object being left, the full path of the destination, and whether the user or the program
  // started the move.
  void canDepart(Event& e) override {
    if (!e.isPreFilter()) return;
    seen.push_back("canDepart " + e.getTarget()->className() + " to " +
                   e.getDestination()->fullname() +
                   (e.reason() == UserMove ? " by user" : " by program"));
    if (refuseDepart) e.setErrorCode(UserError);
  }
  // Not owned. It must be set before the first key is sent, because keyChar dereferences it.
  Form* form = nullptr;
  std::vector<std::string> seen;
  // The value -1 refuses nothing; a test sets an action id here and puts -1 back to let the same
  // step through.
  int refuseAction = -1;
  bool refuseDepart = false;
};

class EngineEventsTest : public ::testing::Test {
 protected:
  // The tables must exist before the clerk opens the directory. F9 then puts the form into edit
  // mode, without which typing changes nothing, and the log is emptied last so that a test sees
  // only its own events.
  EngineEventsTest() {
    testsupport::installInvoiceTables(dir.path(), /*demo=*/true);
    alice = std::make_unique<Clerk>(dir.path(), dir.sub("private"), "alice");
    // The form takes ownership of the handler and attach returns a reference to it, so this raw
    // pointer is good only as long as alice's form.
    watcher = static_cast<Watcher*>(
        &alice->form().attach(alice->form().root(), std::make_unique<Watcher>()));
    watcher->form = &alice->form();
    alice->key(VK_F9);
    watcher->seen.clear();
  }
  // Matches any part of an entry, so "keyChar new" is also found in "keyChar new blank", and an
  // action id given without " on" also matches a longer number that starts with the same digits.
  bool saw(const std::string& what) const {
    for (const std::string& s : watcher->seen) {
      if (s.find(what) != std::string::npos) return true;
    }
    return false;
  }
  // Declared before alice so that it is destroyed after her, when nothing uses the directory any
  // more.
  testsupport::TempDir dir;
  std::unique_ptr<Clerk> alice;
  Watcher* watcher = nullptr;
};

TEST_F(EngineEventsTest, TheFirstChangeOfAStoredRecordAsksForItsLockAndARefusalKeepsItUnchanged) {
  watcher->refuseAction = DataLockRecord;
  alice->type("Z");
  EXPECT_TRUE(saw("action " + std::to_string(DataLockRecord) + " on Name"));
  EXPECT_EQ(alice->shown("Master.Name"), "Acme Hardware");
  EXPECT_FALSE(alice->object("Master.Name").locked());
  // With the refusal lifted the same key gets its lock, and the typed letter replaces the whole
  // selected name.
  watcher->refuseAction = -1;
  alice->type("Z");
  EXPECT_EQ(alice->shown("Master.Name"), "Z");
}

TEST_F(EngineEventsTest, KeyCharSeesABlankRecordAsNewBeforeTheHostBeginsIt) {
  alice->key(VK_INSERT);
  // Drops what the insert key raised, so that front() below is the first typed character's event.
  watcher->seen.clear();
  alice->type("N");
  ASSERT_FALSE(watcher->seen.empty());
  EXPECT_EQ(watcher->seen.front(), "keyChar new blank");
  EXPECT_TRUE(alice->object("Master.Name").inserting());
  alice->type("o");
  EXPECT_TRUE(saw("keyChar new"));
  EXPECT_FALSE(alice->object("Master.Name").blankRecord());
}

TEST_F(EngineEventsTest, AUserMoveToAnotherRecordCanBeRefused) {
  watcher->refuseDepart = true;
  alice->key(VK_NEXT);
  EXPECT_TRUE(saw("canDepart Record to Page1.Master by user"));
  EXPECT_EQ(alice->shown("Master.InvoiceNumber"), "000000000001");
  watcher->refuseDepart = false;
  alice->key(VK_NEXT);
  EXPECT_EQ(alice->shown("Master.InvoiceNumber"), "000000000005");
}

TEST_F(EngineEventsTest, LeavingAChangedRecordPostsItThroughDataUnlockRecordWhichCanRefuse) {
  alice->type("Changed");
  watcher->refuseAction = DataUnlockRecord;
  alice->key(VK_NEXT);
  EXPECT_EQ(alice->shown("Master.InvoiceNumber"), "000000000001") << "the user stays";
  EXPECT_TRUE(alice->object("Master.Name").locked());
  watcher->refuseAction = -1;
  alice->key(VK_NEXT);
  EXPECT_EQ(alice->shown("Master.InvoiceNumber"), "000000000005");
  // Coming back shows the name as stored, which proves that the second attempt posted the change
  // before it moved on.
  alice->key(VK_PRIOR);
  EXPECT_EQ(alice->shown("Master.Name"), "Changed");
}

TEST_F(EngineEventsTest, EnteringTheTableFrameIsNoMoveToAnotherMasterRecord) {
  alice->type("Changed");
  watcher->seen.clear();
  alice->key(VK_F4);
  // The move leaves the master record for the line's record, not for another master record.
  EXPECT_TRUE(saw("canDepart Record to Page1.Detail.DetailRecord by user"));
  EXPECT_TRUE(saw("action " + std::to_string(DataPostRecord)));
  EXPECT_TRUE(alice->object("Master.Name").locked()) << "posted and kept locked";
  EXPECT_FALSE(alice->object("Master.Name").recordStatus("Modified"));
}

TEST_F(EngineEventsTest, LeavingTheTableFramePostsAndReleasesTheChangedLine) {
  alice->key(VK_F4);
  alice->type("3");
  UIObject& quantity = alice->object("Detail.Quantity");
  EXPECT_TRUE(quantity.locked());
  watcher->seen.clear();
  alice->key(VK_F3);
  // The action's target is the field the user stood on, not the frame or its record.
  EXPECT_TRUE(saw("action " + std::to_string(DataUnlockRecord) + " on Quantity"));
  EXPECT_EQ(alice->form().active().name(), "Name");
  EXPECT_FALSE(quantity.locked());
  EXPECT_EQ(alice->shown("Detail.Quantity", 0), "3.00");
  EXPECT_TRUE(alice->object("Master.Name").locked()) << "the group lock stays with the master";
}

TEST_F(EngineEventsTest, CtrlDeleteIsAnActionTheFormCanTakeOver) {
  watcher->refuseAction = DataDeleteRecord;
  alice->key(VK_DELETE, /*ctrl=*/true);
  EXPECT_TRUE(saw("action " + std::to_string(DataDeleteRecord)));
  EXPECT_EQ(*alice->editor().master()->nrecords(), 4);
}

}  // namespace
}  // namespace host::form
