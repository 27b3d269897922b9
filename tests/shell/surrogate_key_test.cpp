// Key draws from the one counter: 12 digits with leading zeros, the value read handed out and
// the next one kept; waiting while another user holds the counter, with the question after
// each 50 failed attempts; never a key of more than 12 digits.

#include "shell/surrogate_key.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/tcursor.h"
#include "shell/codes.h"
#include "tests/shell/invoice_logic.h"
#include "tests/support/invoice_form.h"

namespace {

using clerk::Clerk;
using clerk::Logic;
using host::form::VK_F9;

class SurrogateKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::installInvoiceTables(dir.path(), false);
    alice = std::make_unique<Clerk>(dir.path(), dir.sub("private"), "alice",
                                    clerk::ClerkSetup::withLogic());
    alice->key(VK_F9);
    ASSERT_TRUE(alice->form().isEdit());
  }
  shell::InvoiceForm& invoice() { return testsupport::invoiceOf(alice->form()); }

  // A key, or "fail: " and the message the draw failed with.
  std::string draw() {
    std::string key;
    const bool drawn =
        alice->form().tryCall([&] { key = shell::getSurrogateKey(invoice()); },
                              [&] { key = "fail: " + alice->form().errorMessage(); });
    if (drawn) {
      EXPECT_FALSE(invoice().SequenceTC.recordStatus("Locked"));
    }
    return key;
  }
  double counter() {
    host::TCursor c(alice->session());
    EXPECT_TRUE(c.open("Sequence"));
    return c.fieldValue("SequenceNumber").numeric();
  }
  void setCounter(host::Value v) {
    host::TCursor c(alice->session());
    ASSERT_TRUE(c.open("Sequence") && c.edit() && c.setFieldValue("SequenceNumber", v) &&
                c.endEdit());
  }
  // Another user's session that holds the counter record.
  host::TCursor& holdCounter() {
    host::StatusOr<std::unique_ptr<host::Session>> opened =
        host::Session::openEmbedded(dir.path(), "", "bob");
    EXPECT_TRUE(opened.isOk());
    bob = std::move(opened).value();
    holder = std::make_unique<host::TCursor>(*bob);
    EXPECT_TRUE(holder->open("Sequence") && holder->edit() && holder->lockRecord());
    return *holder;
  }

  testsupport::TempDir dir;
  std::unique_ptr<Clerk> alice;
  std::unique_ptr<host::Session> bob;
  std::unique_ptr<host::TCursor> holder;
};

TEST_F(SurrogateKeyTest, HandsOutTheValueReadAsTwelveDigitsAndKeepsTheNext) {
  setCounter(host::Value::number(41));
  EXPECT_EQ(draw(), "000000000041");
  EXPECT_EQ(counter(), 42);
  EXPECT_EQ(draw(), "000000000042");
  EXPECT_EQ(alice->env().slept(), 0);
}

TEST_F(SurrogateKeyTest, NeverHandsOutMoreThanTwelveDigitsNorGarbage) {
  setCounter(host::Value::number(999999999999.0));
  EXPECT_EQ(draw(), "999999999999");
  EXPECT_EQ(counter(), 1e12);
  for (const host::Value& bad : {host::Value::number(1e12), host::Value::blank(),
                                 host::Value::number(-1), host::Value::number(7.5)}) {
    setCounter(bad);
    EXPECT_EQ(draw().rfind("fail: Unable to get sequence number", 0), 0u) << bad.toString();
    EXPECT_EQ(alice->form().errorCode(), shell::UserError + shell::UserErrorFatal);
    alice->form().errorClear();
    host::TCursor c(alice->session());
    ASSERT_TRUE(c.open("Sequence"));
    EXPECT_EQ(c.fieldValue("SequenceNumber"),
              bad.isBlank() ? bad : host::Value::number(bad.numeric()));
  }
}

TEST_F(SurrogateKeyTest, WaitsForTheCounterAndAsksAfterEachFiftyFailedAttempts) {
  host::TCursor& held = holdCounter();
  // Yes once, then No: two questions after 100 failed attempts, each followed by a pause but
  // the last, after which the draw gives up at once.
  alice->dialogs().answers() = {"Yes", "No"};
  EXPECT_EQ(draw(), "fail: Unable to get sequence number");
  EXPECT_EQ(std::count_if(alice->dialogs().shown.begin(), alice->dialogs().shown.end(),
                          [](const std::string& d) {
                            return d == "question Confirmation: There have been 50 tries to get a "
                                        "sequence number\nContinue? -> Yes" ||
                                   d == "question Confirmation: There have been 50 tries to get a "
                                        "sequence number\nContinue? -> No";
                          }),
            2);
  EXPECT_EQ(alice->env().slept(), 99 * shell::kRetryPauseMs);
  // The fatal stack holds the failure alone, no refusal of an attempt.
  EXPECT_EQ(alice->session().errors().entries().size(), 1u);
  EXPECT_EQ(counter(), 1);

  // Released meanwhile: the draw goes through without a question.
  alice->form().errorClear();
  ASSERT_TRUE(held.unlockRecord());
  alice->dialogs().answers().clear();
  EXPECT_EQ(draw(), "000000000001");
  EXPECT_EQ(counter(), 2);
}

// How the counter is kept from this form: held by another user, or its record gone.
enum class Spoiled { kHeldByAnother, kRecordMissing };

class GivenUpDrawTest : public SurrogateKeyTest, public ::testing::WithParamInterface<Spoiled> {
 protected:
  void spoil() {
    if (GetParam() == Spoiled::kHeldByAnother) {
      holdCounter();
      return;
    }
    host::TCursor c(alice->session());
    ASSERT_TRUE(c.open("Sequence") && c.edit() && c.deleteRecord() && c.endEdit());
  }
};

// However the attempts failed, the user is shown the draw's own message alone, not the host's
// refusal of each attempt; asked directly and through the post of a new invoice.
TEST_P(GivenUpDrawTest, ReportsTheDrawsOwnMessageAlone) {
  spoil();
  host::ErrorStack& errors = alice->session().errors();
  alice->dialogs().answers() = {"Yes", "No"};
  EXPECT_EQ(draw(), "fail: Unable to get sequence number");
  ASSERT_EQ(errors.entries().size(), 1u);
  EXPECT_EQ(errors.entries().front().code, shell::UserError + shell::UserErrorFatal);
  alice->form().errorClear();

  alice->key(host::form::VK_INSERT);
  alice->type("Zed");
  alice->key(host::form::VK_TAB);
  alice->type("10");
  alice->dialogs().answers() = {"Yes", "No"};
  alice->dialogs().shown.clear();
  alice->key(host::form::VK_F4);
  ASSERT_EQ(alice->dialogs().shown.size(), 3u);
  EXPECT_EQ(alice->dialogs().shown.back(),
            "stack A fatal error has occurred: Unable to get sequence number");
  EXPECT_EQ(alice->shown("Master.InvoiceNumber"), "");
}

INSTANTIATE_TEST_SUITE_P(Spoilings, GivenUpDrawTest,
                         ::testing::Values(Spoiled::kHeldByAnother, Spoiled::kRecordMissing),
                         [](const auto& info) {
                           return info.param == Spoiled::kHeldByAnother ? "HeldByAnother"
                                                                        : "RecordMissing";
                         });

TEST_F(SurrogateKeyTest, ACounterAlreadyHeldByThisFormIsReadAtOnce) {
  ASSERT_TRUE(invoice().SequenceTC.lockRecord());
  EXPECT_EQ(draw(), "000000000001");
  EXPECT_EQ(alice->env().slept(), 0);
}

}  // namespace

namespace {

// Two programs drawing 500 keys each at the same time from the one counter: no key twice, and
// the counter advanced by exactly the keys handed out. Both open their forms before either
// draws, and they must have met at the counter (a draw found it held by the other and tried
// again), or the run proves nothing about drawing at once.
TEST(SurrogateKeyProcessesTest, TwoProgramsDrawingAtOnceNeverGetTheSameKey) {
  constexpr int kKeysEach = 500;
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.path(), false);
  int start[2];  // closed by the test when both are ready: both reads end at once
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  std::vector<int> pipes;
  for (const char* user : {"alice", "bob"}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(out[0]);
      close(start[1]);
      int status = 0;
      {
        Clerk clerk(dir.path(), dir.sub("private"), user, clerk::ClerkSetup::withLogic());
        clerk.key(VK_F9);
        // While the other holds the counter the draw retries; the clerk always goes on.
        clerk.dialogs().answers().assign(100000, "Yes");
        shell::InvoiceForm& invoice = testsupport::invoiceOf(clerk.form());
        char go = 0;
        if (write(out[1], "ready\n", 6) != 6 || read(start[0], &go, 1) != 0) status = 3;
        std::string keys;
        for (int i = 0; i < kKeysEach && status == 0; ++i) {
          if (!clerk.form().tryCall([&] { keys += shell::getSurrogateKey(invoice) + "\n"; }, {}))
            status = 1;
        }
        // Each attempt that found the counter held was followed by a pause.
        keys += "retried " + std::to_string(clerk.env().slept() / shell::kRetryPauseMs) + "\n";
        if (write(out[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
          status = 2;
      }
      close(out[1]);
      _exit(status);
    }
    close(out[1]);
    children.push_back(child);
    pipes.push_back(out[0]);
  }
  close(start[0]);
  // Both forms are open before either draws.
  for (int fd : pipes) {
    char ready[6];
    EXPECT_EQ(read(fd, ready, sizeof ready), 6);
  }
  close(start[1]);
  std::set<std::string> keys;
  std::size_t drawn = 0;
  int retried = 0;
  for (int fd : pipes) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fd);
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string line = text.substr(at, nl - at);
      if (line.rfind("retried ", 0) == 0) {
        retried += std::stoi(line.substr(8));
        continue;
      }
      keys.insert(line);
      ++drawn;
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(drawn, 2u * kKeysEach);
  EXPECT_EQ(keys.size(), drawn) << "a key was handed out twice";
  EXPECT_GT(retried, 0) << "the programs never met at the counter: nothing was drawn at once";
  clerk::Clerk reader(dir.path(), dir.sub("private"), "reader");
  host::TCursor c(reader.session());
  ASSERT_TRUE(c.open("Sequence"));
  EXPECT_EQ(c.fieldValue("SequenceNumber").numeric(), 1 + 2.0 * kKeysEach);
  std::printf("%zu keys drawn by two programs at once; %d draws found the counter held\n", drawn,
              retried);
}

}  // namespace
