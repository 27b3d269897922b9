/*
 * Drives a clerk's form against a fresh server database and records what chosen actions send over
 * the store's own connection. One function walks a single invoice through locking, rolling back,
 * posting a line and drawing a key, checking row counts and results between steps. The other
 * repeats an unchanged look at the last of many invoices and divides the server process's CPU time
 * by the number of looks. In both, the order of steps matters, since each leaves the form in the
 * state the next one starts from.
 */
#include "bench/server_form_steps.h"

#include <fstream>
#include <stdexcept>

#include "app/window/record_position.h"
#include "bench/clerk_setup.h"
#include "bench/scratch_dir.h"
#include "bench/server_db.h"
#include "bench/server_raw_invoice.h"
#include "data/invoice_tables.h"
#include "host/form/host_constants.h"
#include "shell/form_handler.h"
#include "shell/surrogate_key.h"

namespace bench {

namespace {

using namespace host::form;

// The CPU time the server process `pid` has run, in nanoseconds.
double runNanos(int pid) {
  // The first field of schedstat is the time spent on the CPU. The server must run on this
  // machine, with its process ids visible here.
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (!(in >> ns)) throw std::runtime_error("cannot read the server process's run time");
  return ns;
}

void expect(bool done, const std::string& what, const clerk::Clerk& clerk) {
  if (!done) throw std::runtime_error(what + ": " + clerk.dialogs().lastMessage());
}

}  // namespace

std::vector<StepTraffic> countFormSteps(int lines) {
  // Declared before the clerk so that it is destroyed after it: the form's session goes first,
  // then the database.
  BenchDatabase database("form" + std::to_string(lines));
  fillServerInvoice(database.conninfo(), 1, lines, 1);
  ScratchDir privateRoot;
  clerk::Clerk clerk(host::StoreLocation::server(database.conninfo()), privateRoot.path(), "bench",
                     clerkSetup());
  PGconn* conn = storeConnection(clerk.session());
  const std::string suffix = ", " + std::to_string(lines) + " lines";
  std::vector<StepTraffic> counted;
  auto count = [&](const std::string& step, const std::function<void()>& work) {
    counted.push_back({step + suffix, countTraffic(conn, work)});
  };

  auto touch = [&] { clerk.type("x"); };
  auto rollBack = [&] { clerk.click("RollBackButton"); };
  auto touched = [&] { return clerk.count("Entitylk") == 1; };
  auto rolledBack = [&] {
    return clerk.count("Entitylk") == 0 && clerk.count("DETAIL.DB") == lines;
  };
  // An uncounted round of touch and rollback, so that statements prepared on first use do not show
  // up in the counts below.
  touch();
  clerk.key(VK_ESCAPE);
  rollBack();
  expect(rolledBack(), "the rollback did not restore the invoice", clerk);
  count("first touch", touch);
  expect(touched(), "the touch did not lock the invoice", clerk);
  count("keystroke in the field being edited", [&] { clerk.type("y"); });
  clerk.key(VK_ESCAPE);
  count("rollback", rollBack);
  expect(rolledBack(), "the rollback did not restore the invoice", clerk);

  // On the blank line after the last, holding the invoice.
  UIObject& detail = clerk.object("Detail");
  // The lock is taken here, outside the counting, so the line's post is measured without it.
  touch();
  clerk.key(VK_ESCAPE);
  clerk.key(VK_F4);
  clerk.form().editor()->menu(DataEnd);
  clerk.key(VK_DOWN);
  auto post = [&] {
    clerk.type("3");
    clerk.key(VK_TAB);
    clerk.key(VK_TAB);
    clerk.type("10");
    clerk.key(VK_TAB);
  };
  // Takes the posted line out and returns to the blank line, so that post can run again from the
  // same place. With 10 lines, nrecords goes 11, 10, 11, 10 over the two rounds.
  auto removePosted = [&] {
    clerk.key(VK_UP);
    clerk.key(VK_DELETE, true);
    clerk.key(VK_DOWN);
    expect(detail.nrecords() == lines, "the posted line was not deleted", clerk);
  };
  post();
  expect(detail.nrecords() == lines + 1, "the line was not posted", clerk);
  removePosted();
  count("line item's post", post);
  expect(detail.nrecords() == lines + 1, "the line was not posted", clerk);
  removePosted();

  shell::InvoiceForm& invoice =
      static_cast<shell::FormHandler*>(clerk.form().root().handler())->invoice();
  // The key starts empty on each draw, so one left from an earlier draw cannot pass the length
  // check, which is made only if the call succeeded.
  auto draw = [&] {
    std::string key;
    expect(clerk.form().tryCall([&] { key = shell::getSurrogateKey(invoice); }, [] {}) &&
               key.size() == static_cast<std::size_t>(data::kKeyDigits),
           "a key draw failed", clerk);
  };
  draw();
  count("key draw (getSurrogateKey)", draw);
  return counted;
}

IdleCost measureIdleLooks(int invoices, int looks) {
  BenchDatabase database("idle" + std::to_string(invoices));
  // Invoice keys are zero-padded to 12 digits, so 7 becomes 000000000007 and text order agrees
  // with number order.
  RawConnection(database.conninfo())
      .plain(
          "INSERT INTO \"MASTER.DB\"(\"InvoiceNumber\",\"Name\",\"Amount\",\"Date\") "
          "SELECT lpad(g::text, 12, '0'), 'Customer ' || g, 10, '2024-10-01' FROM "
          "generate_series(1, " +
          std::to_string(invoices) + ") g");
  ScratchDir privateRoot;
  clerk::Clerk clerk(host::StoreLocation::server(database.conninfo()), privateRoot.path(), "bench",
                     clerkSetup());
  host::form::Editor& editor = *clerk.form().editor();
  editor.menu(DataEnd);
  auto look = [&] {
    clerk.form().runQueued();
    editor.refresh();
    const app::window::RecordPosition position = app::window::recordPosition(editor);
    if (position.count != invoices) throw std::runtime_error("the status line's count is wrong");
  };
  // The first look is left out of both measurements, as it may do work that later ones do not
  // repeat.
  look();
  PGconn* conn = storeConnection(clerk.session());
  IdleCost cost;
  cost.traffic = countTraffic(conn, look);
  const int pid = PQbackendPID(conn);
  const double before = runNanos(pid);
  for (int i = 0; i < looks; ++i) look();
  // Nanoseconds to microseconds, then per look: 5,000,000 ns over 100 looks gives 50. The number
  // of looks must be above zero.
  cost.serverMicrosPerLook = (runNanos(pid) - before) / 1000.0 / looks;
  return cost;
}

}  // namespace bench
