#include "host/sqlite/sqlite_table_store.h"

#include <sys/stat.h>

#include <algorithm>

#include "host/sqlite/file_system.h"
#include "host/sqlite/text_functions.h"

namespace host::sqlite {

namespace {

// Definitions of the tables, and the last record id of tables that were deleted, so that a
// table created again under the same name never reuses a record id (its locks are by id).
constexpr const char* kCreateMeta =
    "CREATE TABLE IF NOT EXISTS _tables(name TEXT PRIMARY KEY COLLATE NOCASE, definition TEXT NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS _retired(name TEXT PRIMARY KEY COLLATE NOCASE, seq INTEGER NOT "
    "NULL);";

// Columns are named after their fields, so that any SQL tool reads the tables as the form does.
std::string column(const TableSchema& schema, int field) {
  return quoteIdentifier(schema.fields[static_cast<std::size_t>(field)].name);
}

// Declared types give the columns the affinity of what they hold, for tools that read them;
// values are still written exactly as the field types convert them (dates as ISO text).
const char* declaredType(const FieldType& type) {
  switch (type.kind) {
    case FieldKind::kAlpha:
    case FieldKind::kDate:
      return "TEXT";
    case FieldKind::kShort:
      return "INTEGER";
    case FieldKind::kNumber:
    case FieldKind::kMoney:
      return "REAL";
  }
  return "";
}

// The record id's column; no field may take its name.
constexpr const char* kIdColumn = "id";

std::string selectList(const TableSchema& schema) {
  std::string s = kIdColumn;
  for (std::size_t i = 0; i < schema.fields.size(); ++i)
    s += "," + column(schema, static_cast<int>(i));
  return s;
}

std::string partialSelectList(const TableSchema& schema, const std::vector<bool>& only) {
  std::string s = kIdColumn;
  for (std::size_t i = 0; i < schema.fields.size(); ++i)
    s += "," + (i < only.size() && only[i] ? column(schema, static_cast<int>(i)) : "NULL");
  return s;
}

std::string describeKey(const TableSchema& schema, const std::vector<Value>& values) {
  std::string s;
  for (int i = 0; i < schema.keyFields && i < static_cast<int>(values.size()); ++i) {
    if (i) s += ", ";
    s += values[static_cast<std::size_t>(i)].toString();
  }
  return s;
}

Status damagedValue(const TableSchema& schema, RowId id, const FieldDef& field,
                    const std::string& stored) {
  return Status::error(kDamagedTable, schema.name + " record " + std::to_string(id) +
                                          " is damaged: its field " + field.name + " holds " +
                                          stored + ", which is not a value of type " +
                                          typeCode(field.type));
}

// An SQL condition that holds for a stored value Statement::column would refuse. date() alone
// lets 2026-02-30 through; a modifier makes it normalise the day, so only a real day survives.
std::string badValueCondition(const TableSchema& schema, int field) {
  const std::string c = column(schema, field);
  const FieldType& type = schema.fields[static_cast<std::size_t>(field)].type;
  switch (type.kind) {
    case FieldKind::kAlpha:
      return "(typeof(" + c + ") NOT IN ('null','text') OR length(" + c + ") > " +
             std::to_string(type.size) + ")";
    case FieldKind::kShort:
      return "(typeof(" + c + ") NOT IN ('null','integer') OR " + c +
             " NOT BETWEEN -32768 AND 32767)";
    case FieldKind::kNumber:
    case FieldKind::kMoney:
      return "(typeof(" + c + ") NOT IN ('null','integer','real') OR abs(" + c + ") > 1.8e308)";
    case FieldKind::kDate:
      return "(typeof(" + c + ") NOT IN ('null','text') OR (" + c + " IS NOT NULL AND (" + c +
             " NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' OR " + c +
             " < '0001-01-01' OR date(" + c + ", '+0 days') IS NOT " + c + ")))";
  }
  return "0";
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Builds the WHERE and ORDER BY of a read; binds collect in order of the placeholders.
class ReadQuery {
 public:
  ReadQuery(const TableSchema& schema, const ViewSpec& view) : schema_(schema), view_(view) {
    order_ = view.order.empty() ? schema.keyOrder() : view.order;
    // A unique key whose fields are never blank orders every record by itself.
    uniqueOrder_ = schema.keyFields > 0 && order_ == schema.keyOrder();
  }

  // A condition beyond the view's, with one bound value.
  void require(std::string condition, Value bind) {
    extra_.push_back(std::move(condition));
    extraBinds_.push_back(std::move(bind));
  }

  // SELECT `columns` ... LIMIT n from the seek position.
  std::string build(Seek seek, const StoredRow* from, std::size_t limit,
                    const std::string& columns) {
    std::vector<std::string> where;
    for (const auto* list : {&view_.restriction, &view_.filter}) {
      for (const Condition& c : *list) {
        where.push_back(column(schema_, c.field) + " IS ?");
        binds_.push_back(c.value);
        fixed_.push_back(c.field);
      }
    }
    where.insert(where.end(), extra_.begin(), extra_.end());
    binds_.insert(binds_.end(), extraBinds_.begin(), extraBinds_.end());
    const bool backwards = seek == Seek::kLast || seek == Seek::kBefore;
    std::vector<int> terms;  // order fields that still vary; -1 stands for the record id
    for (int f : order_) {
      if (uniqueOrder_ || std::find(fixed_.begin(), fixed_.end(), f) == fixed_.end())
        terms.push_back(f);
    }
    if (!uniqueOrder_) terms.push_back(-1);
    if (from && (seek == Seek::kAfter || seek == Seek::kBefore || seek == Seek::kAtOrAfter)) {
      std::string p =
          uniqueOrder_ ? keyPredicate(seek, *from, terms) : nestedPredicate(seek, *from, terms, 0);
      if (!p.empty()) where.push_back(p);
    }
    std::string sql = "SELECT " + columns + " FROM " + quoteIdentifier(schema_.name);
    if (!where.empty()) {
      sql += " WHERE ";
      for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : "") + where[i];
    }
    sql += " ORDER BY ";
    for (std::size_t i = 0; i < terms.size(); ++i) {
      sql += (i ? ", " : "") + termName(terms[i]) + (backwards ? " DESC" : "");
    }
    sql += " LIMIT " + std::to_string(limit);
    return sql;
  }

  const std::vector<Value>& binds() const { return binds_; }

 private:
  std::string termName(int term) const { return term < 0 ? kIdColumn : column(schema_, term); }

  Value termValue(const StoredRow& from, int term) const {
    if (term < 0) return Value::integer(from.id);
    return static_cast<std::size_t>(term) < from.values.size()
               ? from.values[static_cast<std::size_t>(term)]
               : Value::blank();
  }

  // Row-value comparison over the key; a partial key (trailing blanks) compares its prefix.
  std::string keyPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms) {
    std::vector<int> used;
    for (int t : terms) {
      if (termValue(from, t).isBlank()) break;
      used.push_back(t);
    }
    if (used.empty()) return seek == Seek::kAtOrAfter ? "" : (seek == Seek::kAfter ? "1" : "0");
    const bool partial = used.size() < terms.size();
    std::string lhs = "(", rhs = "(";
    for (std::size_t i = 0; i < used.size(); ++i) {
      lhs += (i ? "," : "") + termName(used[i]);
      rhs += i ? ",?" : "?";
      binds_.push_back(termValue(from, used[i]));
    }
    const char* op = seek == Seek::kAfter    ? (partial ? " >= " : " > ")
                     : seek == Seek::kBefore ? " < "
                                             : " >= ";
    return lhs + ")" + op + rhs + ")";
  }

  // Blank sorts before every value: after (a, b, id) means a > va, or a = va and (b, id)
  // after (vb, vid); "x > blank" is "x is not blank" and "x < blank" never holds.
  std::string nestedPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms,
                              std::size_t i) {
    const int t = terms[i];
    const Value v = termValue(from, t);
    const std::size_t firstBind = binds_.size();
    const std::string name = termName(t);
    const bool last = i + 1 == terms.size();
    std::string beyond;
    if (seek == Seek::kBefore) {
      if (v.isBlank())
        beyond = "0";
      else {
        beyond = "(" + name + " < ? OR " + name + " IS NULL)";
        binds_.push_back(v);
      }
    } else if (last && seek == Seek::kAtOrAfter) {
      if (v.isBlank()) return "1";
      beyond = name + " >= ?";
      binds_.push_back(v);
    } else if (v.isBlank()) {
      beyond = name + " IS NOT NULL";
    } else {
      beyond = name + " > ?";
      binds_.push_back(v);
    }
    if (last) return beyond;
    std::string same = name + " IS ?";
    binds_.push_back(v);
    std::string p =
        "(" + beyond + " OR (" + same + " AND " + nestedPredicate(seek, from, terms, i + 1) + "))";
    if (seek == Seek::kBefore || v.isBlank()) return p;
    // Redundant with the rest, but an index can start at a range while it cannot at an OR:
    // without it a seek reads the view from its start and a scan costs the square of its size.
    binds_.insert(binds_.begin() + static_cast<std::ptrdiff_t>(firstBind), v);
    return "(" + name + " >= ? AND " + p + ")";
  }

  const TableSchema& schema_;
  const ViewSpec& view_;
  std::vector<int> order_;
  std::vector<int> fixed_;
  bool uniqueOrder_ = false;
  std::vector<Value> binds_;
  std::vector<std::string> extra_;
  std::vector<Value> extraBinds_;
};

}  // namespace

Status SqliteTableStore::open(const std::string& directory, OpenMode mode,
                              std::unique_ptr<SqliteTableStore>& out) {
  const std::string path = directory + "/" + kFileName;
  if (const std::optional<std::string> network = networkFileSystemOf(directory)) {
    return Status::error(
        kStoreFault,
        directory + " is on a network file system (" + *network +
            "): the embedded store serves the users of one computer only. For users on "
            "several computers, keep the tables in a server store (--store "
            "postgresql://server/database)");
  }
  if (mode == OpenMode::kExisting && !fileExists(path)) {
    return Status::error(kNoSuchTable, "No tables are installed in " + directory);
  }
  std::unique_ptr<Connection> conn;
  HOST_RETURN_IF_ERROR(Connection::open(path, directory, mode == OpenMode::kCreate, conn));
  HOST_RETURN_IF_ERROR(registerTextFunctions(conn->db()));
  if (mode == OpenMode::kCreate) {
    Status s = conn->exec(kCreateMeta);
    if (!s)
      return Status::error(kStoreFault,
                           "Cannot set up the table store in " + directory + ": " + s.message());
  } else {
    Statement stmt;
    Status s = conn->prepare("SELECT count(*) FROM _tables", stmt);
    if (s.code() == kStoreFault && s.message().find("no such table") != std::string::npos)
      return Status::error(kDamagedTable, "The table store in " + directory +
                                              " is damaged or not a table store: " + s.message());
    HOST_RETURN_IF_ERROR(s);
  }
  struct stat opened {};
  if (::stat(path.c_str(), &opened) != 0)
    return Status::error(kStoreFault, "The table store " + path + " vanished as it was opened");
  out.reset(new SqliteTableStore(directory, std::move(conn), opened.st_dev, opened.st_ino));
  return Status::ok();
}

Status SqliteTableStore::requireSameFile() const {
  const std::string path = directory_ + "/" + kFileName;
  struct stat now {};
  if (::stat(path.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)
    return Status::ok();
  return Status::error(kStoreFault, "The table store " + path +
                                        " is no longer the file this form opened (it was deleted "
                                        "or replaced): changes are refused; close the form and "
                                        "open it again");
}

SqliteTableStore::~SqliteTableStore() = default;

Status SqliteTableStore::listTables(std::vector<std::string>& names) {
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("SELECT name FROM _tables ORDER BY name", stmt));
  int rc;
  while ((rc = stmt->step()) == SQLITE_ROW) names.push_back(stmt->columnText(0));
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot list the tables in " + directory_);
  return Status::ok();
}

Status SqliteTableStore::findTable(std::string_view name, std::optional<TableSchema>& out) {
  out.reset();
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("SELECT name, definition FROM _tables WHERE name = ?", stmt));
  stmt->bindText(1, name);
  const int rc = stmt->step();
  if (rc == SQLITE_DONE) return Status::ok();
  if (rc != SQLITE_ROW)
    return conn_->failure(rc, "Cannot read the definition of " + std::string(name));
  const std::string storedName = stmt->columnText(0);
  auto schema = TableSchema::parse(storedName, stmt->columnText(1));
  stmt->reset();
  if (!schema)
    return Status::error(kDamagedTable, "Table " + storedName + " has a damaged definition");
  Statement* info = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("SELECT count(*) FROM pragma_table_info(?)", info));
  info->bindText(1, storedName);
  const bool matches = info->step() == SQLITE_ROW &&
                       info->columnInt(0) == static_cast<std::int64_t>(schema->fields.size()) + 1;
  // A statement left on a row keeps its read transaction open: this connection would go on
  // seeing an old snapshot, and DROP TABLE would fail as locked.
  info->reset();
  if (!matches) {
    return Status::error(kDamagedTable, "Table " + storedName +
                                            " is damaged: its records do not match its definition");
  }
  out = std::move(schema);
  return Status::ok();
}

Status SqliteTableStore::createTable(const TableSchema& schema) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  const std::string table = quoteIdentifier(schema.name);
  for (const FieldDef& field : schema.fields) {
    if (equalsIgnoreCase(field.name, kIdColumn))
      return Status::error(kBadValue, "Table " + schema.name + " cannot have a field named " +
                                          field.name + ": the record id is called so");
  }
  std::string sql =
      "CREATE TABLE " + table + "(" + kIdColumn + " INTEGER PRIMARY KEY AUTOINCREMENT";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    sql += ", " + column(schema, static_cast<int>(i)) + " " + declaredType(schema.fields[i].type);
  }
  sql += ");";
  auto indexSql = [&](const std::string& suffix, const std::vector<int>& fields, bool unique) {
    std::string s = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                    quoteIdentifier(schema.name + "#" + suffix) + " ON " + table + "(";
    for (std::size_t i = 0; i < fields.size(); ++i) s += (i ? "," : "") + column(schema, fields[i]);
    return s + ");";
  };
  if (schema.keyFields > 0) sql += indexSql("key", schema.keyOrder(), true);
  for (const IndexDef& index : schema.indexes) sql += indexSql(index.name, index.fields, false);

  WriteTransaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  std::optional<TableSchema> existing;
  HOST_RETURN_IF_ERROR(findTable(schema.name, existing));
  if (existing)
    return Status::error(kTableExists,
                         "Table " + existing->name + " already exists in " + directory_);
  Status s = conn_->exec(sql);
  if (!s)
    return Status::error(kStoreFault, "Cannot create table " + schema.name + ": " + s.message());
  Statement* meta = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("INSERT INTO _tables(name, definition) VALUES(?, ?)", meta));
  meta->bindText(1, schema.name);
  meta->bindText(2, schema.serialize());
  int rc = meta->step();
  meta->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot record table " + schema.name);
  Statement* seed = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(
      "INSERT INTO sqlite_sequence(name, seq) SELECT ?, seq FROM _retired WHERE name = ?", seed));
  seed->bindText(1, schema.name);
  seed->bindText(2, schema.name);
  rc = seed->step();
  seed->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot record table " + schema.name);
  HOST_RETURN_IF_ERROR(txn.commit());
  ++ownWrites_;
  conn_->clearCache();
  return Status::ok();
}

Status SqliteTableStore::dropTable(const TableSchema& schema) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  WriteTransaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  Statement* keep = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(
      "INSERT INTO _retired(name, seq) SELECT ?, seq FROM sqlite_sequence WHERE name = ? "
      "ON CONFLICT(name) DO UPDATE SET seq = max(seq, excluded.seq)",
      keep));
  keep->bindText(1, schema.name);
  keep->bindText(2, schema.name);
  int rc = keep->step();
  keep->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot delete table " + schema.name);
  Status s = conn_->exec("DROP TABLE " + quoteIdentifier(schema.name));
  if (!s)
    return Status::error(kStoreFault, "Cannot delete table " + schema.name + ": " + s.message());
  Statement* meta = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("DELETE FROM _tables WHERE name = ?", meta));
  meta->bindText(1, schema.name);
  rc = meta->step();
  meta->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot delete table " + schema.name);
  HOST_RETURN_IF_ERROR(txn.commit());
  ++ownWrites_;
  conn_->clearCache();
  return Status::ok();
}

Status SqliteTableStore::readRows(const TableSchema& schema, Statement& stmt, std::size_t limit,
                                  std::vector<StoredRow>& out) {
  out.reserve(std::min<std::size_t>(limit, 4096));
  int rc;
  while (out.size() < limit && (rc = stmt.step()) == SQLITE_ROW) {
    StoredRow row;
    row.id = stmt.columnInt(0);
    row.values.resize(schema.fields.size());
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      if (!stmt.column(index, schema.fields[i].type, row.values[i])) {
        Status s = damagedValue(schema, row.id, schema.fields[i], stmt.columnForMessage(index));
        stmt.reset();
        return s;
      }
    }
    out.push_back(std::move(row));
  }
  if (out.size() < limit && rc != SQLITE_DONE) {
    Status s = conn_->failure(rc, "Cannot read table " + schema.name);
    stmt.reset();
    return s;
  }
  stmt.reset();
  return Status::ok();
}

Status SqliteTableStore::read(const TableSchema& schema, const ViewSpec& view, Seek seek,
                              const StoredRow* from, std::size_t limit,
                              std::vector<StoredRow>& out) {
  out.clear();
  if (limit == 0) return Status::ok();
  ReadQuery query(schema, view);
  const std::string sql = query.build(seek, from, limit, selectList(schema));
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  int index = 1;
  for (const Value& v : query.binds()) stmt->bind(index++, v);
  return readRows(schema, *stmt, limit, out);
}

Status SqliteTableStore::readOrderFields(const TableSchema& schema, const ViewSpec& view,
                                         Seek seek, const StoredRow* from, std::size_t limit,
                                         std::vector<StoredRow>& out, bool& complete) {
  out.clear();
  std::vector<bool> only = orderReadFields(schema, view);
  complete = std::all_of(only.begin(), only.end(), [](bool b) { return b; });
  if (limit == 0) return Status::ok();
  // A text field that a condition fixes holds exactly the condition's text in every record
  // of the view: it is filled in here instead of being read record by record.
  std::vector<const Condition*> fixedTexts;
  for (const auto* list : {&view.restriction, &view.filter}) {
    for (const Condition& c : *list) {
      const auto f = static_cast<std::size_t>(c.field);
      if (f < only.size() && c.value.isText() && schema.fields[f].type.kind == FieldKind::kAlpha) {
        only[f] = false;
        fixedTexts.push_back(&c);
      }
    }
  }
  ReadQuery query(schema, view);
  const std::string sql = query.build(seek, from, limit, partialSelectList(schema, only));
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  int index = 1;
  for (const Value& v : query.binds()) stmt->bind(index++, v);
  HOST_RETURN_IF_ERROR(readRows(schema, *stmt, limit, out));
  for (StoredRow& row : out) {
    for (const Condition* c : fixedTexts) row.values[static_cast<std::size_t>(c->field)] = c->value;
  }
  return Status::ok();
}

// One statement: the store scans in view order and stops at the first match, so only its id
// comes out.
Status SqliteTableStore::findFirst(const TableSchema& schema, const ViewSpec& view, int field,
                                   const Value& wanted, FieldMatch kind,
                                   std::optional<RowId>& out) {
  out.reset();
  if (field < 0 || static_cast<std::size_t>(field) >= schema.fields.size())
    return Status::error(kUnknownField, "No field " + std::to_string(field) + " in " + schema.name);
  ReadQuery query(schema, view);
  const std::string c = column(schema, field);
  if (kind == FieldMatch::kTextPrefix && wanted.isText())
    query.require(std::string(kBeginsIgnoringCase) + "(" + c + ", ?)", wanted);
  else
    query.require(c + " IS ?", wanted);
  const std::string sql = query.build(Seek::kFirst, nullptr, 1, kIdColumn);
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  int index = 1;
  for (const Value& v : query.binds()) stmt->bind(index++, v);
  const int rc = stmt->step();
  if (rc == SQLITE_ROW) out = stmt->columnInt(0);
  Status s = rc == SQLITE_ROW || rc == SQLITE_DONE
                 ? Status::ok()
                 : conn_->failure(rc, "Cannot search table " + schema.name);
  stmt->reset();
  return s;
}

Status SqliteTableStore::fetch(const TableSchema& schema, RowId id, std::optional<StoredRow>& out) {
  out.reset();
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(
      "SELECT " + selectList(schema) + " FROM " + quoteIdentifier(schema.name) + " WHERE id = ?",
      stmt));
  stmt->bindInt(1, id);
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readRows(schema, *stmt, 1, rows));
  if (!rows.empty()) out = std::move(rows.front());
  return Status::ok();
}

Status SqliteTableStore::count(const TableSchema& schema, const ViewSpec& view, std::int64_t& out) {
  std::string sql = "SELECT count(*) FROM " + quoteIdentifier(schema.name);
  std::vector<const Value*> binds;
  bool first = true;
  for (const auto* list : {&view.restriction, &view.filter}) {
    for (const Condition& c : *list) {
      sql += (first ? " WHERE " : " AND ") + column(schema, c.field) + " IS ?";
      binds.push_back(&c.value);
      first = false;
    }
  }
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  for (std::size_t i = 0; i < binds.size(); ++i) stmt->bind(static_cast<int>(i) + 1, *binds[i]);
  const int rc = stmt->step();
  if (rc != SQLITE_ROW) {
    Status s = conn_->failure(rc, "Cannot count table " + schema.name);
    stmt->reset();
    return s;
  }
  out = stmt->columnInt(0);
  stmt->reset();
  return Status::ok();
}

Status SqliteTableStore::insert(const TableSchema& schema, const std::vector<Value>& values,
                                const std::function<Status(RowId)>& beforeCommit, RowId& newId) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  std::string sql = "INSERT INTO " + quoteIdentifier(schema.name) + "(";
  std::string params;
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    sql += (i ? "," : "") + column(schema, static_cast<int>(i));
    params += i ? ",?" : "?";
  }
  sql += ") VALUES(" + params + ")";
  WriteTransaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  for (std::size_t i = 0; i < values.size(); ++i) stmt->bind(static_cast<int>(i) + 1, values[i]);
  const int rc = stmt->step();
  stmt->reset();
  if (rc != SQLITE_DONE) {
    Status s = conn_->failure(rc, "Cannot post to " + schema.name);
    if (s.code() == kDuplicateKey) {
      return Status::error(kDuplicateKey, "Key violation: " + schema.name +
                                              " already has a record with key " +
                                              describeKey(schema, values));
    }
    return s;
  }
  const RowId id = sqlite3_last_insert_rowid(conn_->db());
  if (beforeCommit) HOST_RETURN_IF_ERROR(beforeCommit(id));
  HOST_RETURN_IF_ERROR(txn.commit());
  ++ownWrites_;
  newId = id;
  return Status::ok();
}

Status SqliteTableStore::update(const TableSchema& schema, RowId id,
                                const std::vector<Value>& values) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  std::string sql = "UPDATE " + quoteIdentifier(schema.name) + " SET ";
  for (std::size_t i = 0; i < schema.fields.size(); ++i)
    sql += (i ? "," : "") + column(schema, static_cast<int>(i)) + "=?";
  sql += std::string(" WHERE ") + kIdColumn + "=?";
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  for (std::size_t i = 0; i < values.size(); ++i) stmt->bind(static_cast<int>(i) + 1, values[i]);
  stmt->bindInt(static_cast<int>(values.size()) + 1, id);
  const int rc = stmt->step();
  stmt->reset();
  if (rc != SQLITE_DONE) {
    Status s = conn_->failure(rc, "Cannot post to " + schema.name);
    if (s.code() == kDuplicateKey) {
      return Status::error(kDuplicateKey, "Key violation: " + schema.name +
                                              " already has a record with key " +
                                              describeKey(schema, values));
    }
    return s;
  }
  if (sqlite3_changes(conn_->db()) == 0) {
    return Status::error(kRecordNotFound,
                         "The record of " + schema.name + " was deleted by another user");
  }
  ++ownWrites_;
  return Status::ok();
}

Status SqliteTableStore::remove(const TableSchema& schema, RowId id) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(
      conn_->cached("DELETE FROM " + quoteIdentifier(schema.name) + " WHERE id=?", stmt));
  stmt->bindInt(1, id);
  const int rc = stmt->step();
  stmt->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot delete from " + schema.name);
  if (sqlite3_changes(conn_->db()) == 0) {
    return Status::error(kRecordNotFound,
                         "The record of " + schema.name + " was deleted by another user");
  }
  ++ownWrites_;
  return Status::ok();
}

Status SqliteTableStore::lockFileFor(std::string_view table, LockFile*& out) {
  const std::string key = toUpperAscii(table);
  auto it = lockFiles_.find(key);
  if (it == lockFiles_.end()) {
    std::unique_ptr<LockFile> file;
    HOST_RETURN_IF_ERROR(LockFile::open(directory_ + "/" + key + ".lock", file));
    it = lockFiles_.emplace(key, std::move(file)).first;
  }
  out = it->second.get();
  return Status::ok();
}

// Locks are taken to change a record or a table, which a read-only store cannot do anyway;
// saying so here is clearer than the lock file's refusal.
Status SqliteTableStore::refuseIfReadOnly(std::string_view table) const {
  if (!conn_->readOnly()) return Status::ok();
  return Status::error(kStoreFault, "The table store in " + directory_ +
                                        " is read-only for this user: " + std::string(table) +
                                        " cannot be changed");
}

// Byte 0 of a lock file marks the table in use; record n locks byte n (ids start at 1).
Status SqliteTableStore::lockRecord(std::string_view table, RowId id) {
  HOST_RETURN_IF_ERROR(refuseIfReadOnly(table));
  LockFile* file = nullptr;
  HOST_RETURN_IF_ERROR(lockFileFor(table, file));
  return file->tryLock(static_cast<off_t>(id), LockFile::Mode::kExclusive);
}

void SqliteTableStore::unlockRecord(std::string_view table, RowId id) {
  LockFile* file = nullptr;
  if (lockFileFor(table, file)) file->unlock(static_cast<off_t>(id));
}

Status SqliteTableStore::probeRecordLock(std::string_view table, RowId id, bool& heldByOther) {
  LockFile* file = nullptr;
  HOST_RETURN_IF_ERROR(lockFileFor(table, file));
  return file->heldByOther(static_cast<off_t>(id), heldByOther);
}

Status SqliteTableStore::beginTableUse(std::string_view table) {
  LockFile* file = nullptr;
  Status s = lockFileFor(table, file);
  // A read-only directory may lack a table's lock file; reading needs no mark, and whoever
  // deletes the table must be able to write the directory and will make the file.
  if (!s && conn_->readOnly()) return Status::ok();
  HOST_RETURN_IF_ERROR(s);
  return file->tryLock(0, LockFile::Mode::kShared);
}

void SqliteTableStore::endTableUse(std::string_view table) {
  LockFile* file = nullptr;
  if (lockFileFor(table, file)) file->unlock(0);
}

Status SqliteTableStore::claimTableExclusive(std::string_view table) {
  HOST_RETURN_IF_ERROR(refuseIfReadOnly(table));
  LockFile* file = nullptr;
  HOST_RETURN_IF_ERROR(lockFileFor(table, file));
  Status s = file->tryLock(0, LockFile::Mode::kExclusive);
  if (s.code() == kRecordLocked) {
    return Status::error(kTableInUse, "Table " + std::string(table) + " is in use by another user");
  }
  return s;
}

void SqliteTableStore::releaseTableExclusive(std::string_view table) { endTableUse(table); }

// data_version moves when another connection commits; this connection's own commits are
// counted here.
Status SqliteTableStore::changeStamp(std::uint64_t& out) {
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("PRAGMA data_version", stmt));
  const int rc = stmt->step();
  if (rc != SQLITE_ROW) {
    Status s = conn_->failure(rc, "Cannot read the store's version");
    stmt->reset();
    return s;
  }
  const auto others = static_cast<std::uint64_t>(stmt->columnInt(0));
  stmt->reset();
  out = (others << 32) ^ ownWrites_;
  return Status::ok();
}

Status SqliteTableStore::checkIntegrity(std::vector<std::string>& problems) {
  Statement stmt;
  HOST_RETURN_IF_ERROR(conn_->prepare("PRAGMA integrity_check", stmt));
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    const std::string line = stmt.columnText(0);
    if (line != "ok") problems.push_back("store: " + line);
  }
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot check the table store in " + directory_);
  std::vector<std::string> names;
  HOST_RETURN_IF_ERROR(listTables(names));
  for (const std::string& name : names) {
    std::optional<TableSchema> schema;
    Status s = findTable(name, schema);
    if (!s) {
      problems.push_back(s.message());
      continue;
    }
    HOST_RETURN_IF_ERROR(findDamagedValues(*schema, problems));
  }
  return Status::ok();
}

// One scan per field inside the store; only the damaged records come out.
Status SqliteTableStore::findDamagedValues(const TableSchema& schema,
                                           std::vector<std::string>& problems) {
  constexpr int kShown = 100;  // per field: enough to see what is wrong
  // One pass over the table: each record whose fields do not all read as their types, with a
  // flag per field telling which do not.
  std::string flags, values, any;
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    const std::string bad = badValueCondition(schema, static_cast<int>(i));
    flags += ", " + bad;
    values += ", " + column(schema, static_cast<int>(i));
    any += (i ? " OR " : "") + bad;
  }
  if (any.empty()) return Status::ok();
  Statement stmt;
  HOST_RETURN_IF_ERROR(conn_->prepare(std::string("SELECT ") + kIdColumn + flags + values +
                                          " FROM " + quoteIdentifier(schema.name) + " WHERE " +
                                          any + " ORDER BY " + kIdColumn,
                                      stmt));
  const int n = static_cast<int>(schema.fields.size());
  std::vector<int> seen(schema.fields.size(), 0);
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    for (int f = 0; f < n; ++f) {
      if (stmt.columnInt(1 + f) == 0) continue;
      if (++seen[static_cast<std::size_t>(f)] > kShown) continue;
      problems.push_back(damagedValue(schema, stmt.columnInt(0),
                                      schema.fields[static_cast<std::size_t>(f)],
                                      stmt.columnForMessage(1 + n + f))
                             .message());
    }
  }
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot check table " + schema.name);
  for (std::size_t f = 0; f < seen.size(); ++f) {
    if (seen[f] > kShown) {
      problems.push_back(schema.name + ": " + std::to_string(seen[f] - kShown) +
                         " more records are damaged in field " + schema.fields[f].name);
    }
  }
  return Status::ok();
}

}  // namespace host::sqlite
