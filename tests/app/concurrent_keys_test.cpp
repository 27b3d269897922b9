// Several users drawing keys from the one counter at the same moment, each from a session
// of their own on its own thread: the counter's record lock lets one through at a time, the
// others wait their turn, and no key is handed out twice. All sessions are open before anyone
// draws, and some draw must have found the counter held by another, or nothing was drawn at
// the same moment.

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/admin.h"
#include "host/session.h"
#include "shell/counter.h"
#include "tests/support/assert_ok.h"
#include "tests/support/shared_store.h"

namespace app {
namespace {

using ConcurrentKeysTest = testsupport::OnEachStore;

TEST_P(ConcurrentKeysTest, UsersDrawingAtOnceNeverGetTheSameKey) {
  testsupport::SharedStore store(GetParam());
  ASSERT_TRUE(installTables(store.location(), 1).isOk());
  constexpr int kUsers = 4;
  constexpr int kKeysEach = 40;
  std::vector<std::vector<std::string>> drawn(kUsers);
  std::vector<std::string> failures(kUsers);
  std::vector<int> refused(kUsers, 0);
  std::latch open(kUsers);
  std::vector<std::thread> users;
  for (int u = 0; u < kUsers; ++u) {
    users.emplace_back([&, u] {
      const std::string user = "user" + std::to_string(u);
      host::StatusOr<std::unique_ptr<host::Session>> opened =
          host::Session::open(store.location().asRole(user), "", user);
      open.arrive_and_wait();
      if (!opened) {
        failures[u] = opened.status().message();
        return;
      }
      const std::unique_ptr<host::Session> session = std::move(opened).value();
      while (static_cast<int>(drawn[u].size()) < kKeysEach) {
        std::string key;
        const host::Status s = shell::drawKey(*session, key);
        if (s) {
          drawn[u].push_back(key);
        } else if (s.code() == host::kRecordLocked) {
          // Another user holds the counter for the moment: try again shortly.
          ++refused[u];
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else {
          failures[u] = s.message();
          return;
        }
      }
    });
  }
  for (std::thread& t : users) t.join();
  std::set<std::string> all;
  for (int u = 0; u < kUsers; ++u) {
    EXPECT_EQ(failures[u], "") << "user " << u;
    all.insert(drawn[u].begin(), drawn[u].end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kUsers * kKeysEach))
      << "a key was handed out twice";
  EXPECT_GT(std::accumulate(refused.begin(), refused.end(), 0), 0)
      << "no draw ever found the counter held: the users never drew at the same moment";

  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> checker,
                       host::Session::open(store.location().asRole("checker"), "", "checker"));
  ASSERT_OK_AND_ASSIGN(const CheckReport report, checkTables(*checker, nullptr));
  EXPECT_EQ(report.counter, 1 + kUsers * kKeysEach) << "every draw wrote the counter once";
}

INVOICEFORM_ON_EACH_STORE(ConcurrentKeysTest);

}  // namespace
}  // namespace app
