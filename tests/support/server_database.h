#pragma once
// A fresh database of its own on the test server, dropped at the end: tests that run at the
// same time never see each other's tables, record ids or locks.

#include <string>

#include "host/store_factory.h"

namespace testsupport {

class ServerDatabase {
 public:
  // Throws, with the reason, when INVOICEFORM_TEST_PG is unset or the server refuses.
  ServerDatabase();
  ~ServerDatabase();
  ServerDatabase(const ServerDatabase&) = delete;
  ServerDatabase& operator=(const ServerDatabase&) = delete;

  // The database, connecting as the test server's administrator.
  const host::StoreLocation& location() const { return location_; }
  // The administrator's connection string for the server's own database.
  static std::string adminConnInfo();
  // Runs one statement as the administrator in this database; throws on failure.
  void execAsAdmin(const std::string& sql) const;

 private:
  std::string name_;
  host::StoreLocation location_;
};

}  // namespace testsupport
