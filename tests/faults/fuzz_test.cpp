// Random keys, clicks and menu commands of two clerks at once on real forms with the logic,
// closing and opening their forms now and then. After every step the invariants hold: a form's
// copy tables exist exactly while it holds an entity lock, no lock record is held by a closed
// form, and the store passes invoicectl's check. Under the sanitizers this also catches memory
// and undefined behaviour faults along paths no script takes.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/admin.h"
#include "host/form/editor.h"
#include "host/form/host_constants.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/faults/clerk_setup.h"
#include "tests/faults/fault_scale.h"
#include "tests/support/assert_ok.h"
#include "tests/support/invoice_form.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace host::form;

struct Clerk {
  std::string name;
  std::unique_ptr<clerk::Clerk> form;  // null while closed
};

// One random input to `form`, as a person gives it; answers for its questions are queued.
void randomInput(clerk::Clerk& form, std::mt19937& random) {
  static const std::array<int, 18> keys = {
      VK_TAB,  VK_RETURN, VK_ESCAPE, VK_BACK, VK_DELETE, VK_INSERT, VK_PRIOR, VK_NEXT,  VK_UP,
      VK_DOWN, VK_F3,     VK_F4,     VK_F9,   VK_HOME,   VK_END,    VK_LEFT,  VK_RIGHT, VK_F10};
  static const std::array<int, 9> menus = {DataInsertRecord, DataDeleteRecord, DataPostRecord,
                                           DataCancelRecord, DataNextRecord,   DataPriorRecord,
                                           DataBegin,        DataEnd,          DataToggleEdit};
  static const std::array<const char*, 9> objects = {
      "Master.Name",        "Master.Amount", "Master.Date",    "Detail.Quantity", "Detail.Amount",
      "Detail.Description", "CommitButton",  "RollBackButton", "DeleteButton"};
  static const std::array<const char*, 8> texts = {"a", "7",          "12.5", "x1",
                                                   "-", "31-12-2026", "$",    "zz"};
  form.dialogs().answers() = {random() % 3 ? "Yes" : "No"};
  const unsigned roll = random() % 100;
  if (roll < 45)
    form.key(keys[random() % keys.size()], false, random() % 8 == 0);
  else if (roll < 70)
    form.type(texts[random() % texts.size()]);
  else if (roll < 75)
    form.key(VK_DELETE, true);
  else if (roll < 85)
    form.form().editor()->menu(menus[random() % menus.size()]);
  else
    form.click(objects[random() % objects.size()]);
  form.dialogs().answers().clear();
  form.dialogs().shown.clear();
}

bool copiesExist(clerk::Clerk& form) {
  host::Table master(form.session()), detail(form.session());
  return (master.attach(":priv:MASTER.DB") && master.isTable()) ||
         (detail.attach(":priv:DETAIL.DB") && detail.isTable());
}

TEST(FuzzTest, TwoClerksAtRandomNeverBreakTheInvariants) {
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.sub("shared"), true);
  const host::StoreLocation shared = host::StoreLocation::directory(dir.sub("shared"));
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> inspector,
                       host::Session::openEmbedded(dir.sub("shared"), "", "inspector"));
  const int steps = faults::scaled(600);
  std::mt19937 random(12);
  std::vector<Clerk> clerks(2);
  clerks[0].name = "alice";
  clerks[1].name = "bob";
  for (Clerk& c : clerks)
    c.form =
        std::make_unique<clerk::Clerk>(shared, dir.sub("private"), c.name, faults::runningClerk());
  int step = 0, stepsHeld = 0;
  for (; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    Clerk& c = clerks[random() % clerks.size()];
    if (!c.form) {
      c.form = std::make_unique<clerk::Clerk>(shared, dir.sub("private"), c.name,
                                              faults::runningClerk());
    } else if (random() % 60 == 0) {
      c.form->dialogs().answers() = {"Yes"};
      if (c.form->close()) c.form.reset();
    } else {
      randomInput(*c.form, random);
    }
    for (Clerk& each : clerks) {
      // The lock records each clerk's running form holds.
      int held = 0;
      host::TCursor locks(*inspector);
      ASSERT_TRUE(locks.open("Entitylk"));
      (void)locks.scan([&](host::TCursor& l) {
        if (l.fieldValue("UserID").toString() != each.name) return true;
        const host::StatusOr<host::TableRef> ref = inspector->resolve("Entitylk");
        if (!ref) return true;
        const host::StatusOr<bool> isHeld = inspector->probeRecordLock(*ref, *l.recordId());
        if (isHeld.isOk() && *isHeld) ++held;
        return true;
      });
      if (!each.form) {
        EXPECT_EQ(held, 0) << each.name << "'s closed form holds a lock record";
      } else {
        EXPECT_LE(held, 1) << each.name;
        stepsHeld += held;
        EXPECT_EQ(copiesExist(*each.form), held == 1)
            << each.name << (held ? " holds a lock without copies" : " has copies without a lock");
      }
    }
    ASSERT_OK_AND_ASSIGN(const app::CheckReport report, app::checkTables(*inspector, {}));
    ASSERT_TRUE(report.ok()) << report.problems.front();
    if (HasFailure()) break;
  }
  EXPECT_GT(stepsHeld, 0) << "no clerk ever held an invoice: the run proves little";
  std::printf("%d fuzz steps of two clerks, invariants held after each (%d with a lock held)\n",
              step, stepsHeld);
}

}  // namespace
