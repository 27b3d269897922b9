#pragma once
// The store behind the table services: keyed tables of typed records, ordered reads over a
// restricted view, single-record writes that are each one durable transaction, and record
// locks that are exclusive between connections and end with the connection's process.
//
// One TableStore is one connection to one directory of tables (the shared directory, or a
// user's private directory). It is used from one thread. Callers (the session) add the
// per-session bookkeeping: a connection takes a record lock once, however many cursors use it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/schema.h"
#include "host/status.h"
#include "host/status_or.h"
#include "host/value.h"

namespace host {

// Identifies a record for good within its table: never reused, also across a table's
// deletion and re-creation.
using RowId = std::int64_t;

struct StoredRow {
  RowId id = 0;
  std::vector<Value> values;
};

// Equality of one field with a value; a blank value matches blank fields.
struct Condition {
  int field = 0;
  Value value;
};

// A test of a whole record that only the host can make (a field as displayed against a
// pattern the user typed). Stores never see these: readView and countView apply them.
using RecordTest = std::function<bool(const std::vector<Value>& values)>;

// What a cursor sees: the records meeting every condition, ordered by `order` (field
// positions; empty means the primary key, or insertion order for a table without key), ties
// broken by RowId.
struct ViewSpec {
  std::vector<int> order;
  std::vector<Condition> restriction;  // fixed when the view is made (the master-detail link)
  std::vector<Condition> filter;       // a generic filter that can be dropped
  std::vector<RecordTest> tests;       // part of the generic filter, dropped with it
};

// What one of a store's checks found: the first `limit` records found, in the order the check
// gives, and how many it found in all. Only the records found come out of the store.
struct Findings {
  std::vector<StoredRow> rows;
  std::int64_t total = 0;
};

// The shape of a text: exactly `length` characters, each from `low` to `high` (both ASCII
// letters or digits, so every store can test it byte by byte).
struct TextShape {
  int length = 0;
  char low = '0';
  char high = '9';
  // A text of this shape; a blank value or one of another kind never is.
  bool matches(const Value& value) const;
  // Whether the shape is one the stores can test (see above).
  bool valid() const;
};

// The order in which stores sort values of one field: blank first, text byte by byte, numbers
// by value, dates by day. Negative, zero or positive.
int compareStored(const Value& a, const Value& b);

enum class Seek {
  kFirst,      // from the start
  kLast,       // from the end, backwards
  kAfter,      // strictly after `from` in view order
  kBefore,     // strictly before `from`, backwards
  kAtOrAfter,  // at or after `from`: `from`'s blank order fields sort first, so a partial key
               // with the rest blank and id 0 finds the first record with that key prefix
};

// The fields that readOrderFields always fills in: the view's order (the key when it names
// none) and the fields its conditions fix.
inline std::vector<bool> orderReadFields(const TableSchema& schema, const ViewSpec& view) {
  std::vector<bool> known(schema.fields.size(), false);
  auto mark = [&](int f) {
    if (f >= 0 && static_cast<std::size_t>(f) < known.size())
      known[static_cast<std::size_t>(f)] = true;
  };
  for (int f : view.order.empty() ? schema.keyOrder() : view.order) mark(f);
  for (const auto* list : {&view.restriction, &view.filter})
    for (const Condition& c : *list) mark(c.field);
  return known;
}

// kUnknownField ("No field 7 in MASTER.DB") unless `field` is a position in `schema.fields`.
[[nodiscard]] Status requireField(const TableSchema& schema, int field);

// How a search compares a field with the value wanted.
enum class FieldMatch {
  kEqual,       // the same value; a blank value finds blank fields
  kTextPrefix,  // text that begins with the wanted text, ASCII letters without regard to case
                // (as equalsIgnoreCase folds them); a wanted value that is not text: kEqual
};

class TableStore {
 public:
  virtual ~TableStore() = default;

  // Where the tables live, for messages ("/data/shared"). Never a password.
  virtual std::string location() const = 0;

  // The name the store authenticated this connection's user by, for a store that does
  // (a server); nullopt for one that takes the user's word (the embedded store).
  virtual std::optional<std::string> authenticatedUser() const { return std::nullopt; }

  // kConnectionLost, with the store's message, once the store's connection to its server has
  // ended (the server restarted, the connection was ended): the record locks it held are gone,
  // and nothing more is read or written through it. Asks the server when no call has found the
  // loss yet. A store with no server connection (the embedded store) never loses one.
  [[nodiscard]] virtual Status checkConnection() { return Status::ok(); }
  // Whether a call has already found the connection lost; asks nobody.
  virtual bool connectionKnownLost() const { return false; }

  // The changes this connection has refused because the store is read-only for its user (a
  // store whose files this account may only read, a role without the right to write): each
  // refusal is kNotAllowed, and every later change would be refused the same way. `count`
  // grows with each refusal; `last` is the last one's message. Asks nobody and copies nothing:
  // a form looks at it after every event.
  struct ReadOnlyRefusals {
    std::uint64_t count = 0;
    std::string last;
  };
  virtual const ReadOnlyRefusals& readOnlyRefusals() const {
    static const ReadOnlyRefusals kNone;
    return kNone;
  }

  // Whether a commit is on the disk when it returns (the default). A store whose records
  // matter only while this program runs (the private directory's copies) may do without: its
  // commits then survive the program's end, not the machine's, and cost no disk flush. A
  // store that cannot tell the two apart ignores it.
  [[nodiscard]] virtual Status setCommitsDurable(bool) { return Status::ok(); }
  // The same for one table's writes outside a transaction: those of a table whose records
  // matter only while their writers run (the lock records, which a crashed program's
  // successor takes over anyway) need not wait for a flush, yet are seen by every other
  // connection at once. A hint: a store that cannot do without the flush ignores it.
  virtual void setTableCommitsDurable(std::string_view /*table*/, bool /*durable*/) {}

  // The tables' names, in byte order.
  [[nodiscard]] virtual StatusOr<std::vector<std::string>> listTables() = 0;
  // The table's definition; nullopt when no such table exists. kDamagedTable when its
  // definition is unreadable.
  [[nodiscard]] virtual StatusOr<std::optional<TableSchema>> findTable(std::string_view name) = 0;
  // Makes the records of `table` lock records whose field `holderField` names their holder,
  // for a store whose users it authenticates: from then on a user other than the store's
  // owner may insert a record only in its own name (the authenticated user), and update or
  // delete one only when it is its own or when no other connection holds its record lock (the
  // takeover of a stale one). kStoreFault with the store's message when it cannot. A store
  // that takes its users' word (the embedded store) has nothing to guard and returns ok.
  [[nodiscard]] virtual Status guardLockRecords(const TableSchema& /*table*/,
                                                std::string_view /*holderField*/) {
    return Status::ok();
  }
  // For a store whose users it authenticates: gives the group role `writers` the rights a
  // form needs on every table of the store (reading and writing records, drawing record ids),
  // the group role `readers` reading alone, and both the right to connect; each role is made
  // first when missing. What this user may not do itself (make a role, grant the right to
  // connect) it answers, as statements for an administrator. A store that takes its users'
  // word (the embedded store) has no roles: it answers none.
  // The tables named in `appendOnly` the writers may add records to and read, but never change
  // or delete a record of (a record of what happened stays as written).
  [[nodiscard]] virtual StatusOr<std::vector<std::string>> grantAccess(
      const std::string& /*writers*/, const std::string& /*readers*/,
      const std::vector<std::string>& /*appendOnly*/) {
    return std::vector<std::string>{};
  }
  // Brings the store's own bookkeeping (how it keeps locks and tells of changes, beside the
  // tables) up to this version's layout, when an earlier version laid it out: it answers the
  // layout found (0 for a store with nothing to bring up to date). Joins a transaction begun;
  // a failure leaves the earlier layout whole. kTableInUse while forms of the earlier version
  // are open on it. The default has nothing to do.
  [[nodiscard]] virtual StatusOr<int> upgradeLayout() { return 0; }
  // Creates an empty table; kTableExists if one of that name exists.
  [[nodiscard]] virtual Status createTable(const TableSchema& schema) = 0;
  [[nodiscard]] virtual Status dropTable(const TableSchema& schema) = 0;

  // Up to `limit` records in view order from the seek position (nearest first when seeking
  // backwards). `from` is needed for kAfter, kBefore and kAtOrAfter. The records replace what
  // `out` held, in its storage: a scan reads batch after batch into one vector, and a store
  // reuses the records' storage rather than allocating each batch afresh, so this read fills
  // the caller's vector where the calls that answer one thing return a StatusOr.
  [[nodiscard]] virtual Status read(const TableSchema& schema, const ViewSpec& view, Seek seek,
                                    const StoredRow* from, std::size_t limit,
                                    std::vector<StoredRow>& out) = 0;
  // Whether every read is an exchange with a server, so that reading a few records more at
  // once costs less than reading them later one by one.
  virtual bool readsAreRoundTrips() const { return false; }
  // What a cursor goes on to after deleting `from`: up to `limit` records after it, and when
  // there are none, the one before it; true when `out` holds that one (or nothing at all). A
  // store whose every read is a round trip sends both reads at once; by default they are two
  // reads, the second only when the first finds nothing.
  [[nodiscard]] virtual StatusOr<bool> readAfterElseBefore(const TableSchema& schema,
                                                           const ViewSpec& view,
                                                           const StoredRow& from, std::size_t limit,
                                                           std::vector<StoredRow>& out) {
    HOST_RETURN_IF_ERROR(read(schema, view, Seek::kAfter, &from, limit, out));
    if (!out.empty()) return false;
    HOST_RETURN_IF_ERROR(read(schema, view, Seek::kBefore, &from, 1, out));
    return true;
  }
  // Deletes record `id` outside a transaction and reads what readAfterElseBefore reads from
  // `from` (the record deleted), for a cursor's lone delete: a store whose every read is a
  // round trip sends the delete and the reads at once.
  [[nodiscard]] virtual StatusOr<bool> removeAndReadAfterElseBefore(const TableSchema& schema,
                                                                    RowId id, const ViewSpec& view,
                                                                    const StoredRow& from,
                                                                    std::size_t limit,
                                                                    std::vector<StoredRow>& out) {
    HOST_RETURN_IF_ERROR(remove(schema, id));
    return readAfterElseBefore(schema, view, from, limit, out);
  }
  // As read, but a store that can answer from an index alone may leave every field blank
  // except those of orderReadFields; it answers whether the records read are whole (false:
  // only those fields). A scan reads this way and fetches a record's other fields only when
  // they are asked for.
  [[nodiscard]] virtual StatusOr<bool> readOrderFields(const TableSchema& schema,
                                                       const ViewSpec& view, Seek seek,
                                                       const StoredRow* from, std::size_t limit,
                                                       std::vector<StoredRow>& out) {
    HOST_RETURN_IF_ERROR(read(schema, view, seek, from, limit, out));
    return true;
  }
  // The record of that id; nullopt when there is none.
  [[nodiscard]] virtual StatusOr<std::optional<StoredRow>> fetch(const TableSchema& schema,
                                                                 RowId id) = 0;
  // The id of the first record in view order whose `field` matches `wanted` as `kind`
  // compares; nullopt when none does. `wanted` is in the field's stored form (as fitValue
  // gives it). The view's record tests are not applied: findFirstInView does that.
  // kUnknownField (requireField) when the table has no field `field`; else doFindFirst's
  // answer.
  [[nodiscard]] StatusOr<std::optional<RowId>> findFirst(const TableSchema& schema,
                                                         const ViewSpec& view, int field,
                                                         const Value& wanted, FieldMatch kind);
  // How many records the view shows (its record tests not applied: countView does that).
  [[nodiscard]] virtual StatusOr<std::int64_t> count(const TableSchema& schema,
                                                     const ViewSpec& view) = 0;

  // Writes one record in one durable transaction. Values must already fit their fields.
  // insert answers the new record's id; it calls `beforeCommit` with the new record's id inside the
  // transaction (to lock it before others can see it); a failure there rolls the insert back.
  // kDuplicateKey when the primary key is taken. Inside a transaction whose reads stay as read
  // (exclusiveTransaction() not 0), a store may put off an insert without `beforeCommit` and make
  // it with others of the table in one statement, before anything of its own reads or writes
  // records or makes or deletes a table, and at the commit (the id answered is the one the record
  // will have); a failure then (a taken key among them) undoes the whole transaction, and the call
  // that met it fails. Both stores do: inside a transaction, an answer of ok does not yet mean the
  // key was free.
  [[nodiscard]] virtual StatusOr<RowId> insert(
      const TableSchema& schema, const std::vector<Value>& values,
      const std::function<Status(RowId)>& beforeCommit) = 0;
  [[nodiscard]] virtual Status update(const TableSchema& schema, RowId id,
                                      const std::vector<Value>& values) = 0;
  [[nodiscard]] virtual Status remove(const TableSchema& schema, RowId id) = 0;
  // As remove, for a record the caller knows to be there: read under the exclusive
  // transaction still open (exclusiveTransaction() unchanged) and touched by no write of this
  // connection since, so that nobody can have deleted it first. A store may then put the
  // delete off and make it with others of the table in one statement, before anything of its
  // own could see the record (any other call that reads or writes records, or the commit); a
  // failure then undoes the whole transaction, and the call that met it fails. The default
  // removes at once.
  [[nodiscard]] virtual Status removeKnown(const TableSchema& schema, RowId id) {
    return remove(schema, id);
  }

  // One transaction over many writes. From beginTransaction to the matching
  // commitTransaction, this connection's writes (each of the calls above) are one
  // transaction: the commit makes them durable together, rollbackTransaction undoes them
  // together, and a commit that fails undoes them too. Pairs nest: an inner pair joins the
  // outermost, whose commit alone writes; a rollback at any depth undoes the whole, and from
  // then on the writes and commits of the enclosing pairs fail with kStoreFault until the
  // outermost ends. Record locks and table uses are not part of it: they are taken and
  // ended at once, as outside one (the Session puts off its releases until the end). What other
  // connections see and wait for meanwhile is the store's own (docs/host.md); never hold one across
  // a question to the user.
  [[nodiscard]] virtual Status beginTransaction() = 0;
  [[nodiscard]] virtual Status commitTransaction() = 0;
  virtual void rollbackTransaction() = 0;
  // While this connection's transaction keeps what it read as read until it ends, a number
  // naming that transaction, never 0 and never reused; else 0. What was read under the same
  // number is still as read but for this connection's own writes: either no other connection
  // can write meanwhile (SQLite's write lock), or the transaction sees a snapshot, and its
  // write of a record another connection changed since fails it whole (a server's repeatable
  // read). A store whose transactions read other connections' commits as they come answers 0.
  virtual std::uint64_t exclusiveTransaction() const { return 0; }

  // Record locks of this connection. lockRecord fails with kRecordLocked while another
  // connection holds the record; taking a lock this connection holds already succeeds.
  [[nodiscard]] virtual Status lockRecord(std::string_view table, RowId id) = 0;
  virtual void unlockRecord(std::string_view table, RowId id) = 0;
  // Just before the commit of the outermost transaction: the record's lock, which the caller
  // would let go once that transaction has ended, is to end with it instead, committed or
  // rolled back, so that the next holder reads what it wrote. True when the store takes that
  // on (and may then let go in the commit's own exchange); false leaves the release to the
  // caller, as does the default.
  [[nodiscard]] virtual bool unlockWithCommit(std::string_view table, RowId id) {
    (void)table;
    (void)id;
    return false;
  }
  // lockRecord on `schema`'s table, then, once the lock is held, fetch: the record as the lock's
  // last holder left it (nullopt when it is gone; the lock is held all the same). A failure
  // holds nothing this call took. A store may make both one exchange with its server; the
  // default calls lockRecord, then fetch (so a wrapper's overrides of those see both).
  [[nodiscard]] virtual StatusOr<std::optional<StoredRow>> lockAndFetch(const TableSchema& schema,
                                                                        RowId id);
  // update, then, once the write is made (committed, outside a transaction), unlockRecord; a
  // failed write keeps the lock, except that one finding the record gone (kRecordNotFound) may
  // have ended it. A store may send both at once; the default calls update, then unlockRecord.
  [[nodiscard]] virtual Status updateAndUnlock(const TableSchema& schema, RowId id,
                                               const std::vector<Value>& values);
  // Whether another connection holds the record's lock now, asked without taking it: a probe
  // never makes another connection's lockRecord fail, and this connection's own lock reads as
  // not held by another.
  [[nodiscard]] virtual StatusOr<bool> probeRecordLock(std::string_view table, RowId id) = 0;

  // Table use: held shared while this connection has a cursor on the table; an exclusive
  // claim (to delete or replace the table) fails with kTableInUse while another connection
  // holds it. The connection's own use is the caller's to check.
  [[nodiscard]] virtual Status beginTableUse(std::string_view table) = 0;
  virtual void endTableUse(std::string_view table) = 0;
  [[nodiscard]] virtual Status claimTableExclusive(std::string_view table) = 0;
  virtual void releaseTableExclusive(std::string_view table) = 0;

  // A number that changes whenever the store's records may have changed since it was last
  // asked, by this connection or another; display objects read again only then. A store that
  // is told of other connections' commits (the server's notifications) shows one as soon as
  // it is told, a moment after the commit, and looks without asking its server anything.
  [[nodiscard]] virtual StatusOr<std::uint64_t> changeStamp() = 0;

  // What may have changed one table's records since an earlier reading: `others` moves with
  // every commit of another connection (to any table), `own` with every write of this
  // connection to `table` and with every undoing of its writes. Two equal readings with
  // `known` mean that nothing changed the table between them. A store that cannot tell the two
  // apart answers `known` false (the default), and a reader reads again whenever the change
  // stamp moves.
  struct TableChanges {
    bool known = false;
    std::uint64_t others = 0, own = 0;
    bool operator==(const TableChanges&) const = default;
  };
  [[nodiscard]] virtual StatusOr<TableChanges> tableChanges(std::string_view /*table*/) {
    return TableChanges{};
  }

  // The store's own consistency check; problems found are appended, also when the check then
  // fails: what it found before (a store file this account may not write) may be the failure's
  // cause, and the caller shows both.
  [[nodiscard]] virtual Status checkIntegrity(std::vector<std::string>& problems) = 0;
  // How far the store's own check has come: `done` of `total` units of the store's choosing
  // (pages of its file), which may be an estimate. `done` stays below `total` until the check
  // has ended, and is `total` once, when it has.
  using CheckProgress = std::function<void(std::int64_t done, std::int64_t total)>;
  // The same check with `meanwhile` run on the calling thread during it: a store that checks
  // on a connection of its own runs `meanwhile` beside its check, and `meanwhile` may use this
  // store as at any other time. The check's problems are appended once both are done; a failed
  // check is returned before `meanwhile`'s outcome. The default runs the check, then
  // `meanwhile` (none when the check failed). A store that can tell how far its check has
  // come tells `progress` (may be empty), always on the calling thread: as the check goes on
  // where it runs there, else while the calling thread waits for it after `meanwhile`.
  [[nodiscard]] virtual Status checkIntegrityAlongside(std::vector<std::string>& problems,
                                                       const std::function<Status()>& meanwhile,
                                                       const CheckProgress& progress);

  // Checks of a table's records that a store can make inside itself, with its indexes, so that
  // only the records found come out. Each lists at most `limit` records in its Findings' `rows`
  // and counts all it finds in their `total`. Each checks its arguments here (kBadValue for a
  // field, shape or link that the tables do not have) and then calls its protected do... part. The
  // default parts read the tables through read() in batches, so that any store has them; a
  // store overrides them with what it does better. A record found that does not read as its
  // types fails the call as read() does.

  // Records of `table` whose field `field` does not have `shape` (a blank value never has it),
  // in the order of that field, then record id.
  [[nodiscard]] StatusOr<Findings> findMisshapen(const TableSchema& table, int field,
                                                 const TextShape& shape, std::size_t limit);

  // The highest value of `field` in `table` (in compareStored order), among the values that
  // have `shape` when one is given, else among the values that are not blank. Blank when there
  // is none.
  [[nodiscard]] StatusOr<Value> highestValue(const TableSchema& table, int field,
                                             const TextShape* shape);

  // Records of `table` whose key an earlier record in key order (ties by record id) has too:
  // every record of a repeated key but the first. A blank key field counts as a value here.
  // A store whose unique index on the key keeps two records from sharing one, and whose own
  // check (checkIntegrity) reports an index that does not, need only look at keys with a
  // blank field, which a unique index lets repeat. None for a table without a key.
  [[nodiscard]] StatusOr<Findings> findDuplicateKeys(const TableSchema& table, std::size_t limit);

  // Records of `table` whose key is also the key of a record of `other` (the two keys of as
  // many fields), in key order, then record id. A key with a blank field matches none.
  [[nodiscard]] StatusOr<Findings> findSharedKeys(const TableSchema& table,
                                                  const TableSchema& other, std::size_t limit);

  // Records of `table` whose link to `target` matches no key of `target`. `linkOrder` lists
  // fields of `table`: its first target.keyFields fields are the link, compared in order with
  // the target's key fields; the rest only order the records listed, which come in linkOrder
  // order, then record id. A link with a blank field matches no key.
  [[nodiscard]] StatusOr<Findings> findUnlinked(const TableSchema& table,
                                                const std::vector<int>& linkOrder,
                                                const TableSchema& target, std::size_t limit);

 protected:
  // findFirst, called with a field of the table. The default reads the view in batches and
  // compares each record here; a store that can make the comparison itself overrides it, so
  // that only the answer leaves the store.
  [[nodiscard]] virtual StatusOr<std::optional<RowId>> doFindFirst(const TableSchema& schema,
                                                                   const ViewSpec& view, int field,
                                                                   const Value& wanted,
                                                                   FieldMatch kind);
  // The checks above, called with arguments they have checked: `field` and
  // every field of `linkOrder` are fields of their table, a shape given is valid, the tables'
  // keys have fields (as many, for findSharedKeys), and `linkOrder` has at least as many fields
  // as `target`'s key.
  [[nodiscard]] virtual StatusOr<Findings> doFindMisshapen(const TableSchema& table, int field,
                                                           const TextShape& shape,
                                                           std::size_t limit);
  [[nodiscard]] virtual StatusOr<Value> doHighestValue(const TableSchema& table, int field,
                                                       const TextShape* shape);
  [[nodiscard]] virtual StatusOr<Findings> doFindDuplicateKeys(const TableSchema& table,
                                                               std::size_t limit);
  [[nodiscard]] virtual StatusOr<Findings> doFindSharedKeys(const TableSchema& table,
                                                            const TableSchema& other,
                                                            std::size_t limit);
  [[nodiscard]] virtual StatusOr<Findings> doFindUnlinked(const TableSchema& table,
                                                          const std::vector<int>& linkOrder,
                                                          const TableSchema& target,
                                                          std::size_t limit);
};

}  // namespace host
