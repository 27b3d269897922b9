#include "tests/support/form_fixture.h"

#include <stdexcept>

#include "host/store_factory.h"

namespace testsupport {

void makeEmptyStore(const std::string& dir) {
  std::unique_ptr<host::TableStore> store;
  std::string maker = "maker";
  host::Status s =
      host::openStore(host::StoreLocation::directory(dir), host::StoreOpen::kCreate, maker, store);
  if (!s) throw std::runtime_error(s.message());
}

}  // namespace testsupport
