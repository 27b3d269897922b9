#include "tests/support/form_fixture.h"

#include <stdexcept>

#include "host/sqlite/sqlite_table_store.h"

namespace testsupport {

namespace {

std::string take(std::deque<std::string>& answers) {
  if (answers.empty()) return "No";
  std::string answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

}  // namespace

std::string RecordingDialogs::question(const std::string& title, const std::string& text) {
  const std::string answer = take(answers);
  shown.push_back("question " + title + ": " + text + " -> " + answer);
  return answer;
}

std::string RecordingDialogs::input(const std::string& title, const std::string& prompt) {
  const std::string answer = take(answers);
  shown.push_back("input " + title + ": " + prompt + " -> " + answer);
  return answer;
}

void RecordingDialogs::stack(const std::string& title, const std::vector<std::string>& messages) {
  std::string all;
  for (const std::string& m : messages) all += (all.empty() ? "" : " | ") + m;
  shown.push_back("stack " + title + ": " + all);
}

void makeEmptyStore(const std::string& dir) {
  std::unique_ptr<host::sqlite::SqliteTableStore> store;
  host::Status s = host::sqlite::SqliteTableStore::open(
      dir, host::sqlite::SqliteTableStore::OpenMode::kCreate, store);
  if (!s) throw std::runtime_error(s.message());
}

FormUser::FormUser(const std::string& sharedDir, const std::string& privateRoot,
                   const std::string& user)
    : FormUser(host::StoreLocation::directory(sharedDir), privateRoot, user) {}

FormUser::FormUser(const host::StoreLocation& shared, const std::string& privateRoot,
                   const std::string& user)
    : env_(user) {
  host::Status s = host::Session::open(shared.asRole(user), privateRoot, user, session_);
  if (!s) throw std::runtime_error(s.message());
}

}  // namespace testsupport
