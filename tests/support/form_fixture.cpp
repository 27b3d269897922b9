/*
 * Opens a directory store in create mode, keeps only the resulting status, and throws its message
 * on failure.
 */
#include "tests/support/form_fixture.h"

#include <stdexcept>

#include "host/store_factory.h"

namespace testsupport {

void makeEmptyStore(const std::string& dir) {
  const host::Status s =
      host::openStore(host::StoreLocation::directory(dir), host::StoreOpen::kCreate).status();
  if (!s) throw std::runtime_error(s.message());
}

}  // namespace testsupport
