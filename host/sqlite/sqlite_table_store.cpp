#include "host/sqlite/sqlite_table_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <thread>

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

// The id and the fields `only` marks, in field order: the columns readRows reads with it.
std::string partialSelectList(const TableSchema& schema, const std::vector<bool>& only) {
  std::string s = kIdColumn;
  for (std::size_t i = 0; i < schema.fields.size(); ++i)
    if (i < only.size() && only[i]) s += "," + column(schema, static_cast<int>(i));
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

// SQL functions of the store's own checks, registered on each connection it opens (and usable
// only in statements, never in a schema, a view or a trigger).
//
// _damaged(types, v1, ..., vn): 1 when a value does not read as its field's type, by the very
// rule reads apply (readStored), else 0. `types` lists the fields' type codes ("A12,S,N"),
// parsed once per statement.
void damagedFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  using Types = std::vector<FieldType>;
  const auto* cached = static_cast<const Types*>(sqlite3_get_auxdata(ctx, 0));
  Types parsed;
  if (!cached) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string_view codes = text ? text : "";
    while (!codes.empty()) {
      const std::size_t comma = std::min(codes.find(','), codes.size());
      FieldType type;
      if (!parseTypeCode(codes.substr(0, comma), type)) {
        sqlite3_result_error(ctx, "_damaged: not a list of type codes", -1);
        return;
      }
      parsed.push_back(type);
      codes.remove_prefix(std::min(comma + 1, codes.size()));
    }
    cached = &parsed;
  }
  if (static_cast<int>(cached->size()) != argc - 1) {
    sqlite3_result_error(ctx, "_damaged: as many type codes as values are needed", -1);
    return;
  }
  int damaged = 0;
  for (int i = 1; i < argc && !damaged; ++i)
    damaged = !readStored(argv[i], (*cached)[static_cast<std::size_t>(i - 1)], nullptr);
  // SQLite may drop the list kept at once, so the pointer is not used after this call.
  if (cached == &parsed)
    sqlite3_set_auxdata(ctx, 0, new Types(std::move(parsed)),
                        [](void* p) { delete static_cast<Types*>(p); });
  sqlite3_result_int(ctx, damaged);
}

// _shaped(v, length, low, high): 1 when v is a text of `length` characters, each from the
// character with code `low` to the one with code `high` (ASCII, as TextShape has them), else 0.
void shapedFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  const unsigned char* text = sqlite3_value_text(argv[0]);
  const int bytes = sqlite3_value_bytes(argv[0]);
  const sqlite3_int64 length = sqlite3_value_int64(argv[1]), low = sqlite3_value_int64(argv[2]),
                      high = sqlite3_value_int64(argv[3]);
  bool shaped = text && bytes == length;
  for (int i = 0; shaped && i < bytes; ++i) shaped = text[i] >= low && text[i] <= high;
  sqlite3_result_int(ctx, shaped ? 1 : 0);
}

Status registerCheckFunctions(Connection& conn) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
  int rc = sqlite3_create_function_v2(conn.db(), "_damaged", -1, kFlags, nullptr, damagedFunction,
                                      nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(conn.db(), "_shaped", 4, kFlags, nullptr, shapedFunction,
                                    nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::ok() : conn.failure(rc, "Cannot set up the store's checks");
}

// A function takes at most 127 arguments; the fields of a wider table are tested in groups.
constexpr std::size_t kFieldsPerTest = 100;

Status invalidRequest(const std::string& what) { return Status::error(kBadValue, what); }

bool validField(const TableSchema& schema, int field) {
  return field >= 0 && static_cast<std::size_t>(field) < schema.fields.size();
}

// "t.a = o.b AND ..." over two lists of field positions.
std::string fieldsEqual(const std::string& left, const TableSchema& leftSchema,
                        const std::vector<int>& leftFields, const std::string& right,
                        const TableSchema& rightSchema, const std::vector<int>& rightFields) {
  std::string s;
  for (std::size_t i = 0; i < leftFields.size(); ++i) {
    s += (i ? " AND " : "") + left + "." + column(leftSchema, leftFields[i]) + " = " + right + "." +
         column(rightSchema, rightFields[i]);
  }
  return s;
}

std::string columnList(const TableSchema& schema, const std::vector<int>& fields,
                       const std::string& prefix = "") {
  std::string s;
  for (std::size_t i = 0; i < fields.size(); ++i)
    s += (i ? ", " : "") + prefix + column(schema, fields[i]);
  return s;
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
  HOST_RETURN_IF_ERROR(registerCheckFunctions(*conn));
  struct stat opened {};
  if (::stat(path.c_str(), &opened) != 0)
    return Status::error(kStoreFault, "The table store " + path + " vanished as it was opened");
  out.reset(new SqliteTableStore(directory, std::move(conn), opened));
  return Status::ok();
}

Status SqliteTableStore::requireSameFile() const {
  if (nesting_.active() && fileCheckedForTransaction_) return Status::ok();
  return checkSameFile();
}

Status SqliteTableStore::checkSameFile() const {
  const std::string path = directory_ + "/" + kFileName;
  struct stat now {};
  if (::stat(path.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
    // A lock held in a file that is no longer the table's excludes nobody: a write trusting it
    // could overwrite another clerk's.
    for (const auto& [table, file] : lockFiles_) HOST_RETURN_IF_ERROR(file->requireSameFile());
    return Status::ok();
  }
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
  // Definitions change only with the database's schema, whose version every change raises:
  // while it stands, a definition read once is still true.
  std::int64_t schemaVersion = 0;
  HOST_RETURN_IF_ERROR(readSchemaVersion(schemaVersion));
  if (schemaVersion != definitionsVersion_) {
    definitions_.clear();
    definitionsVersion_ = schemaVersion;
  }
  const std::string key = toUpperAscii(name);
  if (auto it = definitions_.find(key); it != definitions_.end()) {
    out = it->second;
    return Status::ok();
  }
  HOST_RETURN_IF_ERROR(readDefinition(name, out));
  if (out) definitions_.emplace(key, *out);
  return Status::ok();
}

Status SqliteTableStore::readSchemaVersion(std::int64_t& out) {
  Statement* version = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("PRAGMA schema_version", version));
  if (version->step() != SQLITE_ROW) {
    version->reset();
    return conn_->failure(sqlite3_errcode(conn_->db()), "Cannot read the store's definitions");
  }
  out = version->columnInt(0);
  version->reset();
  return Status::ok();
}

Status SqliteTableStore::readDefinition(std::string_view name, std::optional<TableSchema>& out) {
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
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  HOST_RETURN_IF_ERROR(settle());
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
  // The definitions known are as of findTable above, and under the write lock this table's
  // creation is the only change since: they stay true with it added, so that opening the
  // table (as a first touch opens the copies it made) reads no definition again.
  std::int64_t version = 0;
  HOST_RETURN_IF_ERROR(readSchemaVersion(version));
  std::optional<TableSchema> made = TableSchema::parse(schema.name, schema.serialize());
  HOST_RETURN_IF_ERROR(txn.commit());
  if (made) {
    definitionsVersion_ = version;
    definitions_.insert_or_assign(toUpperAscii(schema.name), std::move(*made));
  }
  ++ownWrites_;
  conn_->forgetStatementsOn(schema.name);
  return Status::ok();
}

Status SqliteTableStore::dropTable(const TableSchema& schema) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  HOST_RETURN_IF_ERROR(settle());
  WriteTransaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  // The definitions known, if they are as of now, stay true but for this table's.
  std::int64_t before = 0;
  HOST_RETURN_IF_ERROR(readSchemaVersion(before));
  const bool definitionsCurrent = before == definitionsVersion_;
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
  std::int64_t after = 0;
  HOST_RETURN_IF_ERROR(readSchemaVersion(after));
  HOST_RETURN_IF_ERROR(txn.commit());
  if (definitionsCurrent) {
    definitionsVersion_ = after;
    definitions_.erase(toUpperAscii(schema.name));
  }
  ++ownWrites_;
  conn_->forgetStatementsOn(schema.name);
  return Status::ok();
}

Status SqliteTableStore::readRows(const TableSchema& schema, Statement& stmt, std::size_t limit,
                                  std::vector<StoredRow>& out,
                                  const std::vector<FieldSource>* sources) {
  // The rows already in `out` are written over, not made anew: a scan hands back the storage
  // of the records it has left, and reading a batch then allocates little.
  std::size_t n = 0;
  out.reserve(std::min<std::size_t>(limit, 4096));
  const std::size_t width = schema.fields.size();
  int rc;
  while (n < limit && (rc = stmt.step()) == SQLITE_ROW) {
    if (n == out.size()) {
      out.emplace_back();
      if (!spareRows_.empty()) {
        out.back().values.swap(spareRows_.back());
        spareRows_.pop_back();
      }
    }
    StoredRow& row = out[n++];
    row.id = stmt.columnInt(0);
    row.values.resize(width);
    int index = 1;
    for (std::size_t i = 0; i < width; ++i) {
      Value& value = row.values[i];
      if (sources) {
        const FieldSource& source = (*sources)[i];
        if (source.kind == FieldSource::Kind::kBlank) {
          if (!value.isBlank()) value = Value::blank();
          continue;
        }
        if (source.kind == FieldSource::Kind::kFixed) {
          if (!(value == *source.fixed)) value = *source.fixed;
          continue;
        }
      }
      if (!stmt.column(index, schema.fields[i].type, value)) {
        Status s = damagedValue(schema, row.id, schema.fields[i], stmt.columnForMessage(index));
        out.resize(n - 1);
        stmt.reset();
        return s;
      }
      ++index;
    }
  }
  constexpr std::size_t kSpareRows = 4096;
  while (out.size() > n) {
    if (spareRows_.size() < kSpareRows) spareRows_.push_back(std::move(out.back().values));
    out.pop_back();
  }
  if (n < limit && rc != SQLITE_DONE) {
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
  // `out`'s rows stay until readRows writes over them, so that their storage is reused.
  Status s = settle();
  if (!s || limit == 0) {
    out.clear();
    return s;
  }
  ReadQuery query(schema, view);
  const std::string sql = query.build(seek, from, limit, selectList(schema));
  Statement* stmt = nullptr;
  if (s = prepareBound(sql, query.binds(), stmt); !s) {
    out.clear();
    return s;
  }
  return readRows(schema, *stmt, limit, out);
}

Status SqliteTableStore::prepareBound(const std::string& sql, const std::vector<Value>& binds,
                                      Statement*& stmt) {
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  int index = 1;
  for (const Value& v : binds) stmt->bind(index++, v);
  return Status::ok();
}

Status SqliteTableStore::readOrderFields(const TableSchema& schema, const ViewSpec& view, Seek seek,
                                         const StoredRow* from, std::size_t limit,
                                         std::vector<StoredRow>& out, bool& complete) {
  std::vector<bool> only = orderReadFields(schema, view);
  complete = std::all_of(only.begin(), only.end(), [](bool b) { return b; });
  // As in read, `out`'s rows are written over.
  Status s = settle();
  if (!s || limit == 0) {
    out.clear();
    return s;
  }
  std::vector<FieldSource> sources(schema.fields.size());
  for (std::size_t f = 0; f < sources.size(); ++f)
    if (!only[f]) sources[f].kind = FieldSource::Kind::kBlank;
  // A text field that a condition fixes holds exactly the condition's text in every record
  // of the view: it is filled in here instead of being read record by record.
  for (const auto* list : {&view.restriction, &view.filter}) {
    for (const Condition& c : *list) {
      const auto f = static_cast<std::size_t>(c.field);
      if (f < only.size() && c.value.isText() && schema.fields[f].type.kind == FieldKind::kAlpha) {
        only[f] = false;
        sources[f] = {FieldSource::Kind::kFixed, &c.value};
      }
    }
  }
  ReadQuery query(schema, view);
  const std::string sql = query.build(seek, from, limit, partialSelectList(schema, only));
  Statement* stmt = nullptr;
  if (s = prepareBound(sql, query.binds(), stmt); !s) {
    out.clear();
    return s;
  }
  return readRows(schema, *stmt, limit, out, &sources);
}

// One statement: the store scans in view order and stops at the first match, so only its id
// comes out.
Status SqliteTableStore::findFirst(const TableSchema& schema, const ViewSpec& view, int field,
                                   const Value& wanted, FieldMatch kind,
                                   std::optional<RowId>& out) {
  out.reset();
  HOST_RETURN_IF_ERROR(settle());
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
  HOST_RETURN_IF_ERROR(prepareBound(sql, query.binds(), stmt));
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
  HOST_RETURN_IF_ERROR(settle());
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(recordSql(schema).fetch, stmt));
  stmt->bindInt(1, id);
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readRows(schema, *stmt, 1, rows));
  if (!rows.empty()) out = std::move(rows.front());
  return Status::ok();
}

Status SqliteTableStore::count(const TableSchema& schema, const ViewSpec& view, std::int64_t& out) {
  HOST_RETURN_IF_ERROR(settle());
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
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  HOST_RETURN_IF_ERROR(settle());
  const std::string& sql = recordSql(schema).insert;
  UnflushedWrite unflushed(*this, schema.name);
  // One statement is atomic alone; what runs before the commit needs it undone on failure.
  std::optional<WriteTransaction> txn;
  if (beforeCommit) HOST_RETURN_IF_ERROR(txn.emplace(*conn_).begin());
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  for (std::size_t i = 0; i < values.size(); ++i)
    stmt->bindKept(static_cast<int>(i) + 1, values[i]);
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
  if (beforeCommit) {
    HOST_RETURN_IF_ERROR(beforeCommit(id));
    HOST_RETURN_IF_ERROR(txn->commit());
  }
  ++ownWrites_;
  newId = id;
  return Status::ok();
}

Status SqliteTableStore::update(const TableSchema& schema, RowId id,
                                const std::vector<Value>& values) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  HOST_RETURN_IF_ERROR(settle());
  const std::string& sql = recordSql(schema).update;
  UnflushedWrite unflushed(*this, schema.name);
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  for (std::size_t i = 0; i < values.size(); ++i)
    stmt->bindKept(static_cast<int>(i) + 1, values[i]);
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
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  HOST_RETURN_IF_ERROR(settle());
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(recordSql(schema).remove, stmt));
  UnflushedWrite unflushed(*this, schema.name);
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

// A delete of one record is a statement of its own, whose running costs more than the
// record's removal; a transaction's deletes of a table go together instead, 64 to a statement.
constexpr std::size_t kDeletesPerStatement = 64;
// Enough to be made in a few statements, few enough to keep little aside.
constexpr std::size_t kDeletesPutOff = 8 * kDeletesPerStatement;

Status SqliteTableStore::removeKnown(const TableSchema& schema, RowId id) {
  if (!nesting_.active() || nesting_.undone()) return remove(schema, id);
  HOST_RETURN_IF_ERROR(requireSameFile());
  if (!pendingDeletes_.empty() && pendingTable_ != schema.name) HOST_RETURN_IF_ERROR(settle());
  if (pendingDeletes_.empty()) pendingTable_ = schema.name;
  pendingDeletes_.push_back(id);
  ++ownWrites_;
  if (pendingDeletes_.size() >= kDeletesPutOff) return settle();
  return Status::ok();
}

Status SqliteTableStore::settle() {
  if (pendingDeletes_.empty()) return Status::ok();
  Status s = settleNow();
  pendingDeletes_.clear();
  if (!s) undoTransaction();
  return s;
}

Status SqliteTableStore::settleNow() {
  std::optional<TableSchema> schema;
  HOST_RETURN_IF_ERROR(findTable(pendingTable_, schema));
  if (!schema)
    return Status::error(kNoSuchTable, "Table " + pendingTable_ + " was deleted meanwhile");
  const std::string& sql = recordSql(*schema).removeMany;
  for (std::size_t first = 0; first < pendingDeletes_.size(); first += kDeletesPerStatement) {
    const std::size_t n = std::min(kDeletesPerStatement, pendingDeletes_.size() - first);
    Statement* stmt = nullptr;
    HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
    // The placeholders left unbound are NULL, which no id equals.
    for (std::size_t i = 0; i < n; ++i)
      stmt->bindInt(static_cast<int>(i) + 1, pendingDeletes_[first + i]);
    const int rc = stmt->step();
    stmt->reset();
    if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot delete from " + schema->name);
    if (static_cast<std::size_t>(sqlite3_changes(conn_->db())) != n) {
      return Status::error(kRecordNotFound,
                           "A record of " + schema->name + " was deleted by another user");
    }
  }
  return Status::ok();
}

void SqliteTableStore::undoTransaction() {
  pendingDeletes_.clear();
  // Also from the outermost commit, whose pair has ended already.
  if (sqlite3_get_autocommit(conn_->db()) == 0) (void)conn_->run("ROLLBACK");
  nesting_.undoneByStore();
  fileCheckedForTransaction_ = false;
  ++ownWrites_;
  conn_->clearCache();
  definitions_.clear();
}

const SqliteTableStore::RecordSql& SqliteTableStore::recordSql(const TableSchema& schema) {
  auto it = recordSql_.find(schema.name);
  const bool same =
      it != recordSql_.end() && it->second.fields.size() == schema.fields.size() &&
      std::equal(schema.fields.begin(), schema.fields.end(), it->second.fields.begin(),
                 [](const FieldDef& f, const std::string& name) { return f.name == name; });
  if (same) return it->second;
  RecordSql sql;
  const std::string table = quoteIdentifier(schema.name);
  std::string params, sets;
  sql.insert = "INSERT INTO " + table + "(";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    sql.fields.push_back(schema.fields[i].name);
    sql.insert += (i ? "," : "") + column(schema, static_cast<int>(i));
    params += i ? ",?" : "?";
    sets += (i ? "," : "") + column(schema, static_cast<int>(i)) + "=?";
  }
  sql.insert += ") VALUES(" + params + ")";
  sql.update = "UPDATE " + table + " SET " + sets + " WHERE " + kIdColumn + "=?";
  sql.remove = "DELETE FROM " + table + " WHERE " + kIdColumn + "=?";
  sql.fetch = "SELECT " + selectList(schema) + " FROM " + table + " WHERE " + kIdColumn + " = ?";
  sql.removeMany = "DELETE FROM " + table + " WHERE " + kIdColumn + " IN (";
  for (std::size_t i = 0; i < kDeletesPerStatement; ++i) sql.removeMany += i ? ",?" : "?";
  sql.removeMany += ")";
  return recordSql_.insert_or_assign(schema.name, std::move(sql)).first->second;
}

Status SqliteTableStore::lockFileFor(std::string_view table, LockFile*& out) {
  const std::string key = toUpperAscii(table);
  auto it = lockFiles_.find(key);
  if (it == lockFiles_.end()) {
    std::unique_ptr<LockFile> file;
    HOST_RETURN_IF_ERROR(LockFile::open(lockFilePath(directory_, key), opened_, file));
    it = lockFiles_.emplace(key, std::move(file)).first;
  }
  out = it->second.get();
  return Status::ok();
}

// Locks are taken to change a record or a table, which a read-only store cannot do anyway;
// saying so here is clearer than the lock file's refusal.
Status SqliteTableStore::refuseIfReadOnly(std::string_view table) const {
  if (!conn_->readOnly()) return Status::ok();
  if (!conn_->readOnlyReason().empty())
    return Status::error(
        kStoreFault, conn_->readOnlyReason() + ": " + std::string(table) + " cannot be changed");
  return Status::error(kStoreFault, "The table store in " + directory_ +
                                        " is read-only for this user: " + std::string(table) +
                                        " cannot be changed");
}

// Byte 0 of a lock file marks the table in use; record n locks byte n (ids start at 1).
Status SqliteTableStore::lockRecord(std::string_view table, RowId id) {
  HOST_RETURN_IF_ERROR(refuseIfReadOnly(table));
  LockFile* file = nullptr;
  HOST_RETURN_IF_ERROR(lockFileFor(table, file));
  HOST_RETURN_IF_ERROR(file->requireSameFile());
  return file->tryLock(static_cast<off_t>(id), LockFile::Mode::kExclusive);
}

void SqliteTableStore::unlockRecord(std::string_view table, RowId id) {
  LockFile* file = nullptr;
  if (lockFileFor(table, file)) file->unlock(static_cast<off_t>(id));
}

Status SqliteTableStore::probeRecordLock(std::string_view table, RowId id, bool& heldByOther) {
  LockFile* file = nullptr;
  HOST_RETURN_IF_ERROR(lockFileFor(table, file));
  // Inside a transaction the files were checked at its begin.
  if (!nesting_.active()) {
    HOST_RETURN_IF_ERROR(file->requireSameFile());
    return file->heldByOther(static_cast<off_t>(id), heldByOther);
  }
  // A loop over a view's records probes them one after another, mostly at ids close
  // together: the ids after this one are probed with it. Whoever locks one of them meanwhile
  // finds it, once he can write, as this transaction left it, as he would had he locked it
  // just after a probe of its own.
  constexpr RowId kProbedTogether = 256;
  const std::uint64_t transaction = exclusiveTransaction();
  if (transaction != 0 && probedFree_.transaction == transaction && id >= probedFree_.from &&
      id < probedFree_.to && equalsIgnoreCase(probedFree_.table, table)) {
    heldByOther = false;
    return Status::ok();
  }
  HOST_RETURN_IF_ERROR(file->heldByOther(static_cast<off_t>(id), heldByOther, kProbedTogether));
  if (!heldByOther) {
    if (transaction != 0) probedFree_ = {std::string(table), id, id + kProbedTogether, transaction};
    return Status::ok();
  }
  return file->heldByOther(static_cast<off_t>(id), heldByOther);
}

Status SqliteTableStore::beginTableUse(std::string_view table) {
  LockFile* file = nullptr;
  Status s = lockFileFor(table, file);
  // A read-only directory may lack a table's lock file; reading needs no mark, and whoever
  // deletes the table must be able to write the directory and will make the file.
  if (!s && conn_->readOnly()) return Status::ok();
  HOST_RETURN_IF_ERROR(s);
  HOST_RETURN_IF_ERROR(file->requireSameFile());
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
  HOST_RETURN_IF_ERROR(file->requireSameFile());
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
                                                 const std::function<Status()>& meanwhile) {
  HOST_RETURN_IF_ERROR(settle());
  std::vector<std::string> structure, damaged;
  Status structureStatus, damagedStatus, meanwhileStatus;
  std::unique_ptr<Connection> second = secondConnection();
  std::thread beside;
  if (second) {
    try {
      beside = std::thread([&] { structureStatus = checkStructure(*second, structure); });
    } catch (const std::system_error&) {  // no thread to be had: one after the other
    }
  }
  // Files the store cannot write stop every change: said first, as their cause.
  std::vector<std::string> tables, files;
  HOST_RETURN_IF_ERROR(listTables(tables));
  std::vector<std::string> lockFiles;
  for (const std::string& table : tables) lockFiles.push_back(lockFilePath(directory_, table));
  checkFileAccess(directory_ + "/" + kFileName, lockFiles, files);
  problems.insert(problems.end(), files.begin(), files.end());
  if (beside.joinable()) {
    damagedStatus = findAllDamagedValues(damaged);
    if (damagedStatus && meanwhile) meanwhileStatus = meanwhile();
    beside.join();
  } else {
    structureStatus = checkStructure(*conn_, structure);
    if (structureStatus) damagedStatus = findAllDamagedValues(damaged);
    if (structureStatus && damagedStatus && meanwhile) meanwhileStatus = meanwhile();
  }
  HOST_RETURN_IF_ERROR(structureStatus);
  problems.insert(problems.end(), structure.begin(), structure.end());
  problems.insert(problems.end(), damaged.begin(), damaged.end());
  HOST_RETURN_IF_ERROR(damagedStatus);
  return meanwhileStatus;
}

Status SqliteTableStore::checkIntegrity(std::vector<std::string>& problems) {
  return checkIntegrityAlongside(problems, {});
}

Status SqliteTableStore::findAllDamagedValues(std::vector<std::string>& problems) {
  std::vector<std::string> names;
  HOST_RETURN_IF_ERROR(listTables(names));
  for (const std::string& name : names) {
    std::optional<TableSchema> schema;
    Status s = findTable(name, schema);
    if (!s) {
      problems.push_back(s.message());
      continue;
    }
    if (schema) HOST_RETURN_IF_ERROR(findDamagedValues(*schema, problems));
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
    std::optional<StoredRow> row;
    Status s = fetch(table, stmt.columnInt(0), row);
    if (!s) {
      stmt.reset();
      return s;
    }
    if (row) out.rows.push_back(std::move(*row));
  }
  Status s =
      rc == SQLITE_DONE ? Status::ok() : conn_->failure(rc, "Cannot check table " + table.name);
  stmt.reset();
  return s;
}

// The shape is tested on the field's index where it has one: only the ids of the records
// found come out of the scan, and only the first few records are read whole.
Status SqliteTableStore::findMisshapen(const TableSchema& table, int field, const TextShape& shape,
                                       std::size_t limit, Findings& out) {
  HOST_RETURN_IF_ERROR(settle());
  out = {};
  if (!validField(table, field) || !shape.valid())
    return invalidRequest("A shape check of " + table.name + " names no field or no valid shape");
  const std::string c = column(table, field);
  Statement stmt;
  HOST_RETURN_IF_ERROR(conn_->prepare(std::string("SELECT ") + kIdColumn + " FROM " +
                                          quoteIdentifier(table.name) + " WHERE NOT _shaped(" + c +
                                          ", ?1, ?2, ?3) ORDER BY " + c + ", " + kIdColumn,
                                      stmt));
  stmt.bindInt(1, shape.length);
  stmt.bindInt(2, static_cast<unsigned char>(shape.low));
  stmt.bindInt(3, static_cast<unsigned char>(shape.high));
  return collectFound(table, stmt, limit, out);
}

// On an indexed field, a step or a few from the index's end.
Status SqliteTableStore::highestValue(const TableSchema& table, int field, const TextShape* shape,
                                      Value& out) {
  HOST_RETURN_IF_ERROR(settle());
  out = Value::blank();
  if (!validField(table, field) || (shape && !shape->valid()))
    return invalidRequest("A search for the highest value of " + table.name +
                          " names no field or no valid shape");
  const std::string c = column(table, field);
  Statement stmt;
  HOST_RETURN_IF_ERROR(conn_->prepare(
      std::string("SELECT ") + kIdColumn + ", " + c + " FROM " + quoteIdentifier(table.name) +
          " WHERE " + (shape ? "_shaped(" + c + ", ?1, ?2, ?3)" : c + " IS NOT NULL") +
          " ORDER BY " + c + " DESC LIMIT 1",
      stmt));
  if (shape) {
    stmt.bindInt(1, shape->length);
    stmt.bindInt(2, static_cast<unsigned char>(shape->low));
    stmt.bindInt(3, static_cast<unsigned char>(shape->high));
  }
  const int rc = stmt.step();
  if (rc == SQLITE_DONE) return Status::ok();
  if (rc != SQLITE_ROW) return conn_->failure(rc, "Cannot check table " + table.name);
  const FieldDef& def = table.fields[static_cast<std::size_t>(field)];
  if (!stmt.column(1, def.type, out))
    return damagedValue(table, stmt.columnInt(0), def, stmt.columnForMessage(1));
  return Status::ok();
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

Status SqliteTableStore::findDuplicateKeys(const TableSchema& table, std::size_t limit,
                                           Findings& out) {
  HOST_RETURN_IF_ERROR(settle());
  out = {};
  if (table.keyFields <= 0) return Status::ok();
  bool enforced = false;
  HOST_RETURN_IF_ERROR(hasUniqueKeyIndex(table, enforced));
  const std::vector<int> key = table.keyOrder();
  const std::string keys = columnList(table, key);
  std::string where;
  if (enforced) {
    // The unique index keeps two records from sharing a key while it is sound, and PRAGMA
    // integrity_check (checkIntegrity) reports an index that is not ("non-unique entry in
    // index"). It lets keys with a blank field repeat, though: only those are looked at.
    for (std::size_t i = 0; i < key.size(); ++i)
      where += (i ? " OR " : " WHERE ") + column(table, key[i]) + " IS NULL";
  }
  Statement stmt;
  HOST_RETURN_IF_ERROR(
      conn_->prepare(std::string("SELECT ") + kIdColumn + " FROM (SELECT " + kIdColumn + ", " +
                         keys + ", row_number() OVER (PARTITION BY " + keys + " ORDER BY " +
                         kIdColumn + ") AS _repeat FROM " + quoteIdentifier(table.name) + where +
                         ") WHERE _repeat > 1 ORDER BY " + keys + ", " + kIdColumn,
                     stmt));
  return collectFound(table, stmt, limit, out);
}

// Lookups from the smaller table into the other's key index: the keys of 1,000,000 invoices
// looked up among 10,000,000 line items, not the other way round.
Status SqliteTableStore::findSharedKeys(const TableSchema& table, const TableSchema& other,
                                        std::size_t limit, Findings& out) {
  HOST_RETURN_IF_ERROR(settle());
  out = {};
  if (table.keyFields <= 0 || table.keyFields != other.keyFields)
    return invalidRequest("Tables " + table.name + " and " + other.name +
                          " do not have keys of as many fields");
  std::int64_t mine = 0, theirs = 0;
  HOST_RETURN_IF_ERROR(count(table, {}, mine));
  HOST_RETURN_IF_ERROR(count(other, {}, theirs));
  const std::vector<int> key = table.keyOrder();
  const std::string t = quoteIdentifier(table.name), o = quoteIdentifier(other.name);
  if (mine <= theirs) {
    Statement stmt;
    HOST_RETURN_IF_ERROR(conn_->prepare(
        "SELECT t." + std::string(kIdColumn) + " FROM " + t + " AS t WHERE EXISTS (SELECT 1 FROM " +
            o + " AS o WHERE " + fieldsEqual("o", other, key, "t", table, key) + ") ORDER BY " +
            columnList(table, key, "t.") + ", t." + kIdColumn,
        stmt));
    return collectFound(table, stmt, limit, out);
  }
  // The other table's keys that this one has too, and then this one's records of each.
  Statement keys;
  HOST_RETURN_IF_ERROR(conn_->prepare("SELECT DISTINCT " + columnList(other, key, "o.") + " FROM " +
                                          o + " AS o WHERE EXISTS (SELECT 1 FROM " + t +
                                          " AS t WHERE " +
                                          fieldsEqual("t", table, key, "o", other, key) +
                                          ") ORDER BY " + columnList(other, key, "o."),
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
  return Status::ok();
}

// One pass over the link's distinct values (on an index that begins with the link, as many
// lookups in the target's key index as there are targets linked to, not as there are
// records), and then the records of each link found missing.
Status SqliteTableStore::findUnlinked(const TableSchema& table, const std::vector<int>& linkOrder,
                                      const TableSchema& target, std::size_t limit, Findings& out) {
  HOST_RETURN_IF_ERROR(settle());
  out = {};
  const auto linkSize = static_cast<std::size_t>(target.keyFields);
  if (target.keyFields <= 0 || linkOrder.size() < linkSize ||
      !std::all_of(linkOrder.begin(), linkOrder.end(), [&](int f) { return validField(table, f); }))
    return invalidRequest("The link of " + table.name + " to " + target.name +
                          " does not name as many fields as the key of " + target.name);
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
  Statement* records = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(
      std::string("SELECT ") + kIdColumn + " FROM " + quoteIdentifier(table.name) + " WHERE " +
          sameLink + " ORDER BY " + columnList(table, linkOrder) + ", " + kIdColumn,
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
  return Status::ok();
}

}  // namespace host::sqlite
