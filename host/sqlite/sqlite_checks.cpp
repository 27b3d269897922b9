// The embedded store's checks: SQLite's own check of the file's structure beside the search
// for damaged values, and the searches for records that break a table's rules (misshapen
// text, shared keys, links to nothing), each one statement that counts what it finds and
// reads only the first records found.

#include <algorithm>
#include <system_error>
#include <thread>

#include "host/check_queries.h"
#include "host/sql_text.h"
#include "host/sqlite/integrity_check_progress.h"
#include "host/sqlite/sqlite_dialect.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/sqlite/store_sql.h"
#include "host/text.h"

namespace host::sqlite {

namespace {

// A function takes at most 127 arguments; the fields of a wider table are tested in groups.
constexpr std::size_t kFieldsPerTest = 100;

// `select`, then `q` with its values bound, then `after` (a LIMIT).
Status prepareCheck(Connection& conn, const std::string& select, const CheckQuery& q,
                    const std::string& after, Statement& stmt) {
  HOST_RETURN_IF_ERROR(
      conn.prepare(select + " " + q.fromWhere + " ORDER BY " + q.order + after, stmt));
  for (std::size_t i = 0; i < q.binds.size(); ++i) stmt.bind(static_cast<int>(i) + 1, q.binds[i]);
  return Status::ok();
}

}  // namespace

Status SqliteTableStore::checkStructure(Connection& conn,
                                        std::vector<std::string>& problems) const {
  Statement stmt;
  HOST_RETURN_IF_ERROR(conn.prepare("PRAGMA integrity_check", stmt));
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    const std::string line = stmt.columnText(0);
    if (line != "ok") problems.push_back("store: " + line);
  }
  if (rc != SQLITE_DONE) return conn.failure(rc, "Cannot check the table store in " + directory_);
  // The store makes no triggers or views: one found was put there by another program, and a
  // trigger runs inside every clerk's writes with his rights.
  Statement foreign;
  HOST_RETURN_IF_ERROR(conn.prepare(
      "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY name",
      foreign));
  while ((rc = foreign.step()) == SQLITE_ROW) {
    problems.push_back("The table store holds a " + foreign.columnText(0) + " it does not know: " +
                       quoteIdentifier(foreign.columnText(1)) + " (not made by invoiceform)");
  }
  if (rc != SQLITE_DONE) return conn.failure(rc, "Cannot check the table store in " + directory_);
  return Status::ok();
}

// SQLite keeps the connections of one process to one file from undoing each other's locks (a
// connection that closes leaves the descriptor open while another holds locks on the file).
std::unique_ptr<Connection> SqliteTableStore::secondConnection() const {
  if (!sqlite3_threadsafe()) return nullptr;
  const std::string path = directory_ + "/" + kFileName;
  std::unique_ptr<Connection> conn;
  if (!Connection::open(path, directory_, false, conn)) return nullptr;
  // Opened after the file was replaced, it would check another store than this one reads.
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0 || now.st_dev != device_ || now.st_ino != inode_)
    return nullptr;
  return conn;
}

// PRAGMA integrity_check reads every page of the file, and the search for damaged values reads
// every table again. The integrity check runs on a second connection in a thread of its own
// (each connection is only ever used by one thread), while this connection searches for damaged
// values and then serves `meanwhile`: the whole takes the time of the longest of them rather
// than of all. Without a second connection they run one after the other. Either way the
// integrity check's findings come first.
Status SqliteTableStore::checkIntegrityAlongside(std::vector<std::string>& problems,
                                                 const std::function<Status()>& meanwhile,
                                                 const CheckProgress& progress) {
  HOST_RETURN_IF_ERROR(settle());
  std::int64_t pages = 0;
  if (progress) HOST_RETURN_IF_ERROR(pagesInUse(pages));
  IntegrityCheckProgress checking(pages, progress);
  std::vector<std::string> structure, damaged;
  Status structureStatus, damagedStatus, meanwhileStatus;
  std::unique_ptr<Connection> second = secondConnection();
  std::thread beside;
  if (second) {
    try {
      beside = std::thread([&] {
        checking.attach(second->db(), IntegrityCheckProgress::Telling::kTellFromWaiter);
        structureStatus = checkStructure(*second, structure);
        checking.detach(second->db());
      });
    } catch (const std::system_error&) {  // no thread to be had: one after the other
    }
  }
  // Files the store cannot write stop every change: said first, as their cause.
  std::vector<std::string> files;
  const StatusOr<std::vector<std::string>> listed = listTables();
  std::vector<std::string> lockFiles;
  if (listed)
    for (const std::string& table : *listed) lockFiles.push_back(lockFilePath(directory_, table));
  if (listed) checkFileAccess(directory_ + "/" + kFileName, lockFiles, files);
  problems.insert(problems.end(), files.begin(), files.end());
  if (beside.joinable()) {
    // The check's thread is waited for whatever failed here: it uses this call's variables.
    // Meanwhile this thread's own statements tell how far the check has come.
    checking.tellFrom(conn_->db());
    if (listed) damagedStatus = findAllDamagedValues(damaged);
    if (listed && damagedStatus && meanwhile) meanwhileStatus = meanwhile();
    checking.stopTellingFrom(conn_->db());
    checking.waitAndTell();
    beside.join();
    if (structureStatus) checking.tellDone();
  } else if (listed) {
    checking.attach(conn_->db(), IntegrityCheckProgress::Telling::kTellAtOnce);
    structureStatus = checkStructure(*conn_, structure);
    checking.detach(conn_->db());
    if (structureStatus) checking.tellDone();
    if (structureStatus) damagedStatus = findAllDamagedValues(damaged);
    if (structureStatus && damagedStatus && meanwhile) meanwhileStatus = meanwhile();
  }
  HOST_RETURN_IF_ERROR(listed.status());
  HOST_RETURN_IF_ERROR(structureStatus);
  problems.insert(problems.end(), structure.begin(), structure.end());
  problems.insert(problems.end(), damaged.begin(), damaged.end());
  HOST_RETURN_IF_ERROR(damagedStatus);
  return meanwhileStatus;
}

Status SqliteTableStore::pagesInUse(std::int64_t& out) const {
  Statement stmt;
  HOST_RETURN_IF_ERROR(
      conn_->prepare("SELECT (SELECT page_count FROM pragma_page_count()) - "
                     "(SELECT freelist_count FROM pragma_freelist_count())",
                     stmt));
  const int rc = stmt.step();
  if (rc != SQLITE_ROW) return conn_->failure(rc, "Cannot check the table store in " + directory_);
  out = stmt.columnInt(0);
  return Status::ok();
}

Status SqliteTableStore::checkIntegrity(std::vector<std::string>& problems) {
  return checkIntegrityAlongside(problems, {}, {});
}

Status SqliteTableStore::findAllDamagedValues(std::vector<std::string>& problems) {
  HOST_ASSIGN_OR_RETURN(const std::vector<std::string> names, listTables());
  for (const std::string& name : names) {
    const StatusOr<std::optional<TableSchema>> schema = findTable(name);
    if (!schema) {
      problems.push_back(schema.status().message());
      continue;
    }
    if (*schema) HOST_RETURN_IF_ERROR(findDamagedValues(**schema, problems));
  }
  return Status::ok();
}

// One statement and one pass over the table inside the store: _damaged tests each record's
// fields by the rule reads apply, and only the damaged records come out, to be told field by
// field.
Status SqliteTableStore::findDamagedValues(const TableSchema& schema,
                                           std::vector<std::string>& problems) {
  constexpr int kShown = 100;  // per field: enough to see what is wrong
  const std::size_t n = schema.fields.size();
  if (n == 0) return Status::ok();
  std::string values, tests;
  std::vector<std::string> typeLists;
  for (std::size_t first = 0; first < n; first += kFieldsPerTest) {
    std::string types, args;
    for (std::size_t i = first; i < std::min(n, first + kFieldsPerTest); ++i) {
      types += (i > first ? "," : "") + typeCode(schema.fields[i].type);
      args += ", " + column(schema, static_cast<int>(i));
    }
    tests += (first ? " OR " : "") + std::string("_damaged(?") +
             std::to_string(typeLists.size() + 1) + args + ")";
    typeLists.push_back(std::move(types));
  }
  for (std::size_t i = 0; i < n; ++i) values += ", " + column(schema, static_cast<int>(i));
  Statement stmt;
  HOST_RETURN_IF_ERROR(conn_->prepare(std::string("SELECT ") + kIdColumn + values + " FROM " +
                                          quoteIdentifier(schema.name) + " WHERE " + tests +
                                          " ORDER BY " + kIdColumn,
                                      stmt));
  for (std::size_t i = 0; i < typeLists.size(); ++i)
    stmt.bindText(static_cast<int>(i) + 1, typeLists[i]);
  std::vector<int> seen(n, 0);
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    for (std::size_t f = 0; f < n; ++f) {
      const int index = static_cast<int>(f) + 1;
      if (readStored(stmt.columnValue(index), schema.fields[f].type, nullptr)) continue;
      if (++seen[f] > kShown) continue;
      problems.push_back(
          damagedValue(schema, stmt.columnInt(0), schema.fields[f], stmt.columnForMessage(index))
              .message());
    }
  }
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot check table " + schema.name);
  for (std::size_t f = 0; f < n; ++f) {
    if (seen[f] > kShown) {
      problems.push_back(schema.name + ": " + std::to_string(seen[f] - kShown) +
                         " more records are damaged in field " + schema.fields[f].name);
    }
  }
  return Status::ok();
}

Status SqliteTableStore::collectFound(const TableSchema& table, Statement& stmt, std::size_t limit,
                                      Findings& out) {
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    ++out.total;
    if (out.rows.size() >= limit) continue;
    StatusOr<std::optional<StoredRow>> row = fetch(table, stmt.columnInt(0));
    if (!row) {
      stmt.reset();
      return std::move(row).status();
    }
    if (*row) out.rows.push_back(std::move(**row));
  }
  Status s =
      rc == SQLITE_DONE ? Status::ok() : conn_->failure(rc, "Cannot check table " + table.name);
  stmt.reset();
  return s;
}

// The shape is tested on the field's index where it has one: only the ids of the records
// found come out of the scan, and only the first few records are read whole.
StatusOr<Findings> SqliteTableStore::doFindMisshapen(const TableSchema& table, int field,
                                                     const TextShape& shape, std::size_t limit) {
  Findings out;
  HOST_RETURN_IF_ERROR(settle());
  CheckQuery q;
  HOST_RETURN_IF_ERROR(misshapenQuery(SqliteDialect(), table, field, shape, q));
  Statement stmt;
  HOST_RETURN_IF_ERROR(prepareCheck(*conn_, std::string("SELECT ") + kIdColumn, q, "", stmt));
  HOST_RETURN_IF_ERROR(collectFound(table, stmt, limit, out));
  return out;
}

// On an indexed field, a step or a few from the index's end.
StatusOr<Value> SqliteTableStore::doHighestValue(const TableSchema& table, int field,
                                                 const TextShape* shape) {
  Value out = Value::blank();
  HOST_RETURN_IF_ERROR(settle());
  CheckQuery q;
  HOST_RETURN_IF_ERROR(highestValueQuery(SqliteDialect(), table, field, shape, q));
  Statement stmt;
  HOST_RETURN_IF_ERROR(
      prepareCheck(*conn_, std::string("SELECT ") + kIdColumn + ", " + column(table, field), q,
                   " LIMIT 1", stmt));
  const int rc = stmt.step();
  if (rc == SQLITE_DONE) return out;
  if (rc != SQLITE_ROW) return conn_->failure(rc, "Cannot check table " + table.name);
  const FieldDef& def = table.fields[static_cast<std::size_t>(field)];
  if (!stmt.column(1, def.type, out))
    return damagedValue(table, stmt.columnInt(0), def, stmt.columnForMessage(1));
  return out;
}

Status SqliteTableStore::hasUniqueKeyIndex(const TableSchema& table, bool& out) {
  out = false;
  if (table.keyFields <= 0) return Status::ok();
  const std::string index = table.name + "#key";
  Statement* list = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(
      "SELECT \"unique\", partial FROM pragma_index_list(?1) WHERE name = ?2 COLLATE NOCASE",
      list));
  list->bindText(1, table.name);
  list->bindText(2, index);
  int rc = list->step();
  const bool unique = rc == SQLITE_ROW && list->columnInt(0) == 1 && list->columnInt(1) == 0;
  list->reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    return conn_->failure(rc, "Cannot read the indexes of " + table.name);
  if (!unique) return Status::ok();
  Statement* info = nullptr;
  HOST_RETURN_IF_ERROR(
      conn_->cached("SELECT name FROM pragma_index_info(?1) ORDER BY seqno", info));
  info->bindText(1, index);
  std::vector<std::string> columns;
  while ((rc = info->step()) == SQLITE_ROW) columns.push_back(info->columnText(0));
  info->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot read the indexes of " + table.name);
  out = columns.size() == static_cast<std::size_t>(table.keyFields);
  for (std::size_t i = 0; out && i < columns.size(); ++i)
    out = equalsIgnoreCase(columns[i], table.fields[i].name);
  return Status::ok();
}

StatusOr<Findings> SqliteTableStore::doFindDuplicateKeys(const TableSchema& table,
                                                         std::size_t limit) {
  Findings out;
  HOST_RETURN_IF_ERROR(settle());
  bool enforced = false;
  HOST_RETURN_IF_ERROR(hasUniqueKeyIndex(table, enforced));
  // The unique index keeps two records from sharing a key while it is sound, and PRAGMA
  // integrity_check (checkIntegrity) reports an index that is not ("non-unique entry in
  // index"). It lets keys with a blank field repeat, though: where it is there, only those are
  // looked at.
  CheckQuery q;
  HOST_RETURN_IF_ERROR(duplicateKeysQuery(
      SqliteDialect(), table, enforced ? KeysSearched::kWithBlankField : KeysSearched::kAll,
      Carried::kIdAndKey, q));
  Statement stmt;
  HOST_RETURN_IF_ERROR(prepareCheck(*conn_, std::string("SELECT ") + kIdColumn, q, "", stmt));
  HOST_RETURN_IF_ERROR(collectFound(table, stmt, limit, out));
  return out;
}

// Lookups from the smaller table into the other's key index: the keys of 1,000,000 invoices
// looked up among 10,000,000 line items, not the other way round.
StatusOr<Findings> SqliteTableStore::doFindSharedKeys(const TableSchema& table,
                                                      const TableSchema& other, std::size_t limit) {
  HOST_RETURN_IF_ERROR(settle());
  HOST_ASSIGN_OR_RETURN(const std::int64_t mine, count(table, {}));
  HOST_ASSIGN_OR_RETURN(const std::int64_t theirs, count(other, {}));
  const std::vector<int> key = table.keyOrder();
  const std::string t = quoteIdentifier(table.name), o = quoteIdentifier(other.name);
  const SqliteDialect dialect;
  Findings out;
  if (mine <= theirs) {
    CheckQuery q;
    HOST_RETURN_IF_ERROR(sharedKeysQuery(dialect, table, other, q));
    Statement stmt;
    HOST_RETURN_IF_ERROR(prepareCheck(*conn_, "SELECT t." + std::string(kIdColumn), q, "", stmt));
    HOST_RETURN_IF_ERROR(collectFound(table, stmt, limit, out));
    return out;
  }
  // The other table's keys that this one has too, and then this one's records of each.
  std::string theirKeys, same;
  HOST_RETURN_IF_ERROR(columnList(dialect, other, key, "o.", ", ", "", theirKeys));
  HOST_RETURN_IF_ERROR(fieldsEqual(dialect, "t", table, key, "o", other, key, same));
  Statement keys;
  HOST_RETURN_IF_ERROR(conn_->prepare("SELECT DISTINCT " + theirKeys + " FROM " + o +
                                          " AS o WHERE EXISTS (SELECT 1 FROM " + t +
                                          " AS t WHERE " + same + ") ORDER BY " + theirKeys,
                                      keys));
  std::string sameKey;
  for (std::size_t i = 0; i < key.size(); ++i)
    sameKey += (i ? " AND " : "") + column(table, key[i]) + " = ?" + std::to_string(i + 1);
  Statement* records = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(std::string("SELECT ") + kIdColumn + " FROM " + t + " WHERE " +
                                         sameKey + " ORDER BY " + kIdColumn,
                                     records));
  int rc;
  while ((rc = keys.step()) == SQLITE_ROW) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      sqlite3_bind_value(records->get(), static_cast<int>(i) + 1,
                         keys.columnValue(static_cast<int>(i)));
    }
    HOST_RETURN_IF_ERROR(collectFound(table, *records, limit, out));
  }
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot check table " + table.name);
  return out;
}

// One pass over the link's distinct values (on an index that begins with the link, as many
// lookups in the target's key index as there are targets linked to, not as there are
// records), and then the records of each link found missing.
StatusOr<Findings> SqliteTableStore::doFindUnlinked(const TableSchema& table,
                                                    const std::vector<int>& linkOrder,
                                                    const TableSchema& target, std::size_t limit) {
  Findings out;
  HOST_RETURN_IF_ERROR(settle());
  const auto linkSize = static_cast<std::size_t>(target.keyFields);
  const std::vector<int> key = target.keyOrder();
  std::string distinct, linked, order, sameLink;
  for (std::size_t i = 0; i < linkSize; ++i) {
    const std::string alias = "_link" + std::to_string(i);
    distinct += (i ? ", " : "") + column(table, linkOrder[i]) + " AS " + alias;
    linked += std::string(i ? " AND " : "") + "m." + column(target, key[i]) + " = d." + alias;
    order += std::string(i ? ", " : "") + "d." + alias;
    sameLink += (i ? " AND " : "") + column(table, linkOrder[i]) + " IS ?" + std::to_string(i + 1);
  }
  Statement missing;
  HOST_RETURN_IF_ERROR(conn_->prepare(
      "SELECT " + order + " FROM (SELECT DISTINCT " + distinct + " FROM " +
          quoteIdentifier(table.name) + ") AS d WHERE NOT EXISTS (SELECT 1 FROM " +
          quoteIdentifier(target.name) + " AS m WHERE " + linked + ") ORDER BY " + order,
      missing));
  std::string linkColumns;
  HOST_RETURN_IF_ERROR(columnList(SqliteDialect(), table, linkOrder, "", ", ", "", linkColumns));
  Statement* records = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(std::string("SELECT ") + kIdColumn + " FROM " +
                                         quoteIdentifier(table.name) + " WHERE " + sameLink +
                                         " ORDER BY " + linkColumns + ", " + kIdColumn,
                                     records));
  int rc;
  while ((rc = missing.step()) == SQLITE_ROW) {
    for (std::size_t i = 0; i < linkSize; ++i) {
      sqlite3_bind_value(records->get(), static_cast<int>(i) + 1,
                         missing.columnValue(static_cast<int>(i)));
    }
    HOST_RETURN_IF_ERROR(collectFound(table, *records, limit, out));
  }
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot check table " + table.name);
  return out;
}

}  // namespace host::sqlite
