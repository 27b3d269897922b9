// The expect forms about what the tables hold, read through a session of their own or the
// current user's.

#include "app/scenario/runner.h"
#include "app/scenario/user_form.h"
#include "data/invoice_tables.h"
#include "host/cursor.h"
#include "host/store_factory.h"

namespace scenario {

namespace {

// Before any init there is no store to read: every table is absent.
const char* const kNoStore = "no tables installed";

}  // namespace

// The current user's own session comes first; otherwise one is opened on first need and kept in
// inspector_ for later calls. Null means it could not be opened. Nothing is kept then, so the next
// call tries again, for example after init has installed the tables. The caller does not own the
// pointer.
host::Session* Runner::inspector() {
  if (UserForm* u = current(); u && u->session()) return u->session();
  if (!inspector_) {
    host::StatusOr<std::unique_ptr<host::Session>> opened =
        host::Session::open(options_.sharedStore(), "", "scenario");
    if (!opened) return nullptr;
    inspector_ = std::move(opened).value();
  }
  return inspector_.get();
}

Outcome Runner::readerFor(const std::string& table, TableReader& out) {
  out.name = table;
  UserForm* u = current();
  const bool copyTable = table.starts_with(host::kPrivateAlias);
  // The inspector serves ordinary tables, and copy tables too while the user has a live session.
  // Only a user with a private directory but no session needs that directory opened as a store of
  // its own.
  if (!copyTable || !u || u->session() || u->privatePath().empty()) {
    out.session = inspector();
    return Outcome::met();
  }
  host::StatusOr<std::unique_ptr<host::TableStore>> store =
      host::openStore(host::StoreLocation::directory(u->privatePath()), host::StoreOpen::kExisting);
  // No store there: the user's forms never saved a copy table.
  if (store.status().code() == host::kNoSuchTable) return Outcome::met();
  if (!store) return Outcome::unmet("table " + table, store.status().message());
  // The reader owns this session through leftoverSession, while session is a plain pointer to it,
  // so a cursor on it must not outlive the reader.
  out.leftoverSession =
      std::make_unique<host::Session>(std::move(store).value(), nullptr, u->user());
  out.session = out.leftoverSession.get();
  // The store was opened at the private directory itself, so the table is looked up there without
  // its alias.
  out.name = table.substr(host::kPrivateAlias.size());
  return Outcome::met();
}

Outcome Runner::run(const ExpectCount& c) {
  TableReader reader;
  if (Outcome o = readerFor(c.table, reader); !o.ok()) return o;
  host::Session* s = reader.session;
  if (!s) return Outcome::unmet("table " + c.table, kNoStore);
  host::Cursor tc(*s);
  if (host::Status opened = tc.open(reader.name); !opened)
    return Outcome::unmet("table " + c.table, opened.message());
  const host::StatusOr<std::int64_t> counted = tc.nRecords();
  // A failed count becomes -1, which no script can ask for since the parser takes N from 0, so it
  // ends as unmet.
  const std::int64_t n = counted.isOk() ? *counted : -1;
  if (n == c.records) return Outcome::met();
  return Outcome::unmet(std::to_string(c.records) + " records in " + c.table, std::to_string(n));
}

Outcome Runner::run(const ExpectAbsent& c) {
  TableReader reader;
  if (Outcome o = readerFor(c.table, reader); !o.ok()) return o;
  host::Session* s = reader.session;
  // No session is a success here, while ExpectCount reports it as unmet even for an N of 0.
  if (!s) return Outcome::met();
  const host::StatusOr<host::TableRef> ref = s->resolve(reader.name);
  if (!ref) return Outcome::unmet("a table name", c.table);
  // A store that cannot tell says "there is one", as a table handle does.
  const host::StatusOr<std::optional<host::TableSchema>> schema = ref->store->findTable(ref->name);
  // Three results are told apart: a failed lookup, one that found no table, and one that found a
  // schema. Only the second proves absence.
  if (schema && !*schema) return Outcome::met();
  return Outcome::unmet(c.table + " absent", "it exists");
}

Outcome Runner::run(const ExpectCounter& c) {
  const std::string want = "counter " + std::to_string(c.counter);
  host::Session* s = inspector();
  if (!s) return Outcome::unmet(want, kNoStore);
  host::Cursor tc(*s);
  if (host::Status opened = tc.open(data::kSequenceTable); !opened)
    return Outcome::unmet(want, opened.message());
  host::StatusOr<host::Value> read = tc.hasRecord()
                                         ? tc.fieldValue("SequenceNumber")
                                         : host::StatusOr<host::Value>(host::Value::blank());
  const host::Value v = read.isOk() ? std::move(read).value() : host::Value::blank();
  // Comparing as double is exact up to 2^53, about 9.0e15, well above the 999999999999 that init
  // accepts.
  if (v.isNumber() && v.asDouble() == static_cast<double>(c.counter)) return Outcome::met();
  return Outcome::unmet(want, "counter " + (v.isBlank() ? std::string("blank") : v.toString()));
}

}  // namespace scenario
