#pragma once
// A store that forwards the base operations to a real one but makes its checks with
// TableStore's own default implementations (reads in batches), whatever the real store could
// do better: the checks of a store that has only the base operations.

#include <memory>

#include "host/table_store_wrapper.h"

namespace testsupport {

class DefaultChecksStore final : public host::TableStoreWrapper {
 public:
  explicit DefaultChecksStore(std::unique_ptr<host::TableStore> target)
      : TableStoreWrapper(std::move(target)) {}

 protected:
  host::StatusOr<host::Findings> doFindMisshapen(const host::TableSchema& table, int field,
                                                 const host::TextShape& shape,
                                                 std::size_t limit) override {
    return TableStore::doFindMisshapen(table, field, shape, limit);
  }
  host::StatusOr<host::Value> doHighestValue(const host::TableSchema& table, int field,
                                             const host::TextShape* shape) override {
    return TableStore::doHighestValue(table, field, shape);
  }
  host::StatusOr<host::Findings> doFindDuplicateKeys(const host::TableSchema& table,
                                                     std::size_t limit) override {
    return TableStore::doFindDuplicateKeys(table, limit);
  }
  host::StatusOr<host::Findings> doFindSharedKeys(const host::TableSchema& table,
                                                  const host::TableSchema& other,
                                                  std::size_t limit) override {
    return TableStore::doFindSharedKeys(table, other, limit);
  }
  host::StatusOr<host::Findings> doFindUnlinked(const host::TableSchema& table,
                                                const std::vector<int>& linkOrder,
                                                const host::TableSchema& target,
                                                std::size_t limit) override {
    return TableStore::doFindUnlinked(table, linkOrder, target, limit);
  }
};

}  // namespace testsupport
