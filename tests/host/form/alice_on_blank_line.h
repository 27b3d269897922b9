#pragma once
// A clerk on a long invoice's blank line, her shared store watched: the start of the tests of
// what the table frame and the line numbering read.

#include <memory>
#include <utility>
#include <vector>

#include "host/form/host_constants.h"
#include "host/form/ui_object.h"
#include "host/table_store_wrapper.h"
#include "tests/support/invoice_form.h"
#include "tests/support/shared_store.h"

namespace testsupport {

// A shared store that tells `viewRead` of each of its reads of a view (whole records or the
// view's order fields alone), for tests that count what the form reads.
class ReadWatchingStore : public host::TableStoreWrapper {
 public:
  using TableStoreWrapper::TableStoreWrapper;

  host::Status read(const host::TableSchema& schema, const host::ViewSpec& view, host::Seek seek,
                    const host::StoredRow* from, std::size_t limit,
                    std::vector<host::StoredRow>& out) override {
    viewRead(schema, seek, limit);
    return TableStoreWrapper::read(schema, view, seek, from, limit, out);
  }
  host::StatusOr<bool> readOrderFields(const host::TableSchema& schema, const host::ViewSpec& view,
                                       host::Seek seek, const host::StoredRow* from,
                                       std::size_t limit,
                                       std::vector<host::StoredRow>& out) override {
    viewRead(schema, seek, limit);
    return TableStoreWrapper::readOrderFields(schema, view, seek, from, limit, out);
  }

 protected:
  virtual void viewRead(const host::TableSchema& schema, host::Seek seek, std::size_t limit) = 0;
};

// Installs the invoice tables in `dir` and opens alice's form with the invoice logic, her
// shared store wrapped in a `Watch` (a TableStoreWrapper over the store, which `watch` then
// points to); she holds the first invoice and stands on the blank line after its last.
template <class Watch>
std::unique_ptr<clerk::Clerk> aliceOnTheBlankLine(TempDir& dir, Watch*& watch) {
  installInvoiceTables(dir.path(), true);
  auto alice = std::make_unique<clerk::Clerk>(
      dir.path(), dir.sub("private"), "alice",
      clerk::ClerkSetup::withLogic().before([&watch](host::Session& s) {
        s.wrapStores([&watch](std::unique_ptr<host::TableStore> store, bool isPrivate) {
          if (isPrivate) return store;
          auto watching = std::make_unique<Watch>(std::move(store));
          watch = watching.get();
          return std::unique_ptr<host::TableStore>(std::move(watching));
        });
      }));
  alice->key(host::form::VK_F9);
  alice->key(host::form::VK_F4);
  alice->form().editor()->menu(host::form::DataEnd);
  alice->key(host::form::VK_DOWN);
  return alice;
}

}  // namespace testsupport
