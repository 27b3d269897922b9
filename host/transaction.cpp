/*
 * Keeps store_ set just while a transaction is open: begin() sets it once the store has begun, and
 * commit() and rollback() clear it, after which the destructor's rollback does nothing.
 */
#include "host/transaction.h"

namespace host {

Transaction::~Transaction() { rollback(); }

void Transaction::rollback() {
  if (!store_) return;
  store_->rollbackTransaction();
  store_ = nullptr;
  session_.noteUndone();
  session_.endDeferredReleases();
}

bool Transaction::report(const Status& status) {
  if (!status) session_.errors().push(status);
  return status.isOk();
}

bool Transaction::begin() {
  if (store_) return true;
  TableStore* store = &session_.sharedStore();
  if (tables_ == Tables::kPrivate) {
    StatusOr<TableStore*> privateStore = session_.privateStore();
    if (!report(privateStore.status())) return false;
    store = *privateStore;
  }
  if (!report(store->beginTransaction())) return false;
  store_ = store;
  return true;
}

bool Transaction::commit() {
  if (!store_) return report(Status::error(kStoreFault, "No transaction to commit"));
  TableStore* store = store_;
  // Cleared before the commit runs, so that a failed commit is not followed by a rollback from the
  // destructor.
  store_ = nullptr;
  session_.handDeferredReleases(*store);
  const Status s = store->commitTransaction();
  if (!s) session_.noteUndone();
  session_.endDeferredReleases();
  return report(s);
}

}  // namespace host
