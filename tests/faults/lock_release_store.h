#pragma once
// A store that tells, just before it happens, that an entity lock is given up: the removal of a
// lock record (Entitylk) is about to reach the store. From that moment another clerk may take
// the invoice; until it, nobody else can. So a holder's proof that it is alone can last to the
// exact end of its hold, through the commit that ends it.

#include <functional>
#include <memory>
#include <utility>

#include "host/table_store_wrapper.h"

namespace faults {

class LockReleaseStore final : public host::TableStoreWrapper {
 public:
  LockReleaseStore(std::unique_ptr<host::TableStore> target, std::function<void()> releasing)
      : TableStoreWrapper(std::move(target)), releasing_(std::move(releasing)) {}

  host::Status remove(const host::TableSchema& schema, host::RowId id) override {
    if (schema.name == "Entitylk") releasing_();
    return TableStoreWrapper::remove(schema, id);
  }

 private:
  std::function<void()> releasing_;
};

}  // namespace faults
