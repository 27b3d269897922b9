// The writes a server transaction puts off and makes many to a statement: deletes of records it
// read (removeKnown) and inserts that need not be locked (their ids drawn ahead), all of one
// table at a time, made before anything else of this connection reads or writes the records,
// and at the commit.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "host/postgres/pg_dialect.h"
#include "host/postgres/pg_values.h"
#include "host/postgres/postgres_table_store.h"

namespace host::postgres {

namespace {

// An array literal's element: quoted, its quotes and backslashes escaped; NULL for blank.
void addElement(std::string& array, const std::optional<std::string>& text) {
  array += array.size() > 1 ? "," : "";
  if (!text) {
    array += "NULL";
    return;
  }
  array += '"';
  for (char c : *text) {
    if (c == '"' || c == '\\') array += '\\';
    array += c;
  }
  array += '"';
}

bool parseInt(const char* text, std::int64_t& out) {
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, out);
  return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

Status PostgresTableStore::removeKnown(const TableSchema& schema, RowId id) {
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  if (exclusiveTransaction() == 0) return remove(schema, id);
  if (!pendingInserts_.empty() || (!pendingDeletes_.empty() && pendingTable_ != schema.name))
    HOST_RETURN_IF_ERROR(settle());
  pendingTable_ = schema.name;
  pendingDeletes_.push_back(id);
  noteOwnWrite(schema.name);
  if (pendingDeletes_.size() >= kPutOff) return settle();
  return Status::ok();
}

Status PostgresTableStore::putOffInsert(const TableSchema& schema, const std::vector<Value>& values,
                                        RowId& newId) {
  // The deletes put off go ahead of the inserts, in the same exchange.
  if (!pendingInserts_.empty() && pendingInsertSchema_.name != schema.name)
    HOST_RETURN_IF_ERROR(settle());
  const std::string context = "Cannot post to " + schema.name;
  // The ids drawn alongside the transaction's BEGIN, sent now when nothing has sent it yet.
  if (drawnIds_.empty() && conn_->alongsideUnsent()) {
    std::vector<Result> none;
    HOST_RETURN_IF_ERROR(conn_->execTogether({}, context, none));
  }
  if (drawnIds_.empty()) {
    if (Result ahead = conn_->takeAlongside())
      HOST_RETURN_IF_ERROR(takeDrawnIds(ahead.get(), context));
  }
  if (drawnIds_.empty()) {
    // Ids drawn by the batch, more each time, the first as many as the transaction before took
    // (a clerk's steps come in kinds); those left at the transaction's end are never used, as
    // ids are never reused anyway.
    drawBatch_ =
        drawBatch_ == 0 ? std::max<std::size_t>(lastIdsTaken_, kFirstDraw) : drawBatch_ * 2;
    drawBatch_ = std::min(drawBatch_, kPutOff);
    Result r;
    HOST_RETURN_IF_ERROR(conn_->exec(kDrawIdsSql, {std::to_string(drawBatch_)}, context, &r));
    HOST_RETURN_IF_ERROR(takeDrawnIds(r.get(), context));
  }
  newId = drawnIds_.back();
  drawnIds_.pop_back();
  ++idsTaken_;
  if (pendingInserts_.empty()) pendingInsertSchema_ = schema;
  pendingInserts_.push_back({newId, values});
  noteOwnWrite(schema.name);
  if (pendingInserts_.size() >= kPutOff) return settle();
  return Status::ok();
}

Status PostgresTableStore::takeDrawnIds(const PGresult* drawn, const std::string& context) {
  for (int i = PQntuples(drawn) - 1; i >= 0; --i) {
    RowId id = 0;
    if (!parseInt(PQgetvalue(drawn, i, 0), id))
      return Status::error(kStoreFault, context + ": no record id");
    drawnIds_.push_back(id);
  }
  return Status::ok();
}

Status PostgresTableStore::settle() {
  if (pendingDeletes_.empty() && pendingInserts_.empty()) return Status::ok();
  std::vector<Result> ignored;
  return execTogetherSettling({}, "Cannot post", ignored);
}

Status PostgresTableStore::execSettling(const std::string& sql, const Params& params,
                                        const std::string& context, Result& out) {
  if (pendingDeletes_.empty() && pendingInserts_.empty())
    return conn_->exec(sql, params, context, &out);
  std::vector<Result> r;
  HOST_RETURN_IF_ERROR(execTogetherSettling({{sql, params}}, context, r));
  out = std::move(r[0]);
  return Status::ok();
}

Status PostgresTableStore::execTogetherSettling(std::vector<Connection::Statement> given,
                                                const std::string& context,
                                                std::vector<Result>& out) {
  if (pendingDeletes_.empty() && pendingInserts_.empty())
    return conn_->execTogether(given, context, out);
  std::vector<Connection::Statement> statements;
  std::vector<std::string> contexts;
  Status s = settleStatements(statements, contexts);
  const std::size_t putOff = statements.size();
  std::vector<Result> r;
  if (s) {
    for (Connection::Statement& statement : given) {
      statements.push_back(std::move(statement));
      contexts.push_back(context);
    }
    s = conn_->execTogether(statements, context, r, &contexts);
  }
  // The put-off writes are judged first; what came after them only once they stand.
  const Status writes = settled(s, r);
  if (writes) noteDeleted(pendingDeletes_);
  pendingDeletes_.clear();
  pendingInserts_.clear();
  if (!writes) {
    undoTransaction();
    return writes;
  }
  HOST_RETURN_IF_ERROR(s);
  out.assign(std::make_move_iterator(r.begin() + static_cast<std::ptrdiff_t>(putOff)),
             std::make_move_iterator(r.end()));
  return Status::ok();
}

Status PostgresTableStore::settleStatements(std::vector<Connection::Statement>& out,
                                            std::vector<std::string>& contexts) {
  std::string table;
  if (!pendingDeletes_.empty()) {
    std::string array = "{";
    for (std::size_t i = 0; i < pendingDeletes_.size(); ++i)
      array += (i ? "," : "") + std::to_string(pendingDeletes_[i]);
    array += "}";
    HOST_RETURN_IF_ERROR(quoteIdentifier(pendingTable_, table));
    out.push_back(
        {"DELETE FROM " + table + " WHERE " + kIdColumn + " = ANY($1::bigint[])", {array}});
    contexts.push_back("Cannot delete from " + pendingTable_);
  }
  if (pendingInserts_.empty()) return Status::ok();
  const TableSchema& schema = pendingInsertSchema_;
  std::string columns = kIdColumn, arrays = "$1::bigint[]";
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name, table));
  for (std::size_t f = 0; f < schema.fields.size(); ++f) {
    std::string col;
    HOST_RETURN_IF_ERROR(quoteIdentifier(schema.fields[f].name, col));
    columns += "," + col;
    arrays += ",$" + std::to_string(f + 2) + "::" + paramType(schema.fields[f].type) + "[]";
  }
  Params params(schema.fields.size() + 1, std::string("{"));
  for (const PendingInsert& row : pendingInserts_) {
    addElement(*params[0], std::to_string(row.id));
    for (std::size_t f = 0; f < schema.fields.size(); ++f)
      addElement(*params[f + 1], paramText(row.values[f]));
  }
  for (auto& p : params) *p += "}";
  out.push_back({"INSERT INTO " + table + "(" + columns + ") SELECT * FROM unnest(" + arrays + ")",
                 std::move(params)});
  contexts.push_back("Cannot post to " + schema.name);
  return Status::ok();
}

Status PostgresTableStore::settled(const Status& sent, const std::vector<Result>& r) const {
  // A statement with no answer failed (with `sent`), or did not run after one that failed.
  std::size_t i = 0;
  if (!pendingDeletes_.empty()) {
    const PGresult* deleted = i < r.size() ? r[i].get() : nullptr;
    HOST_RETURN_IF_ERROR(deleted ? Status::ok() : sent);
    // Each was read in this transaction: one gone since was deleted by another user first.
    if (std::to_string(pendingDeletes_.size()) != PQcmdTuples(const_cast<PGresult*>(deleted)))
      return Status::error(kRecordNotFound,
                           "A record of " + pendingTable_ + " was deleted by another user");
    ++i;
  }
  if (!pendingInserts_.empty() && !(i < r.size() && r[i])) {
    if (sent.code() == kDuplicateKey)
      return Status::error(kDuplicateKey, "Key violation: " + pendingInsertSchema_.name +
                                              " already has a record with a key posted here");
    return sent;
  }
  return Status::ok();
}

void PostgresTableStore::undoTransaction() {
  pendingDeletes_.clear();
  pendingInserts_.clear();
  drawnIds_.clear();
  // Also from the outermost commit, whose pair has ended already.
  if (!conn_->dropUnsentBegin() && !conn_->lost() && conn_->inTransaction())
    (void)conn_->execScript("ROLLBACK", "Cannot roll back");
  nesting_.undoneByStore();
  endDeletes(false);
  forgetUndone();
  releaseAfterRollback();
  unlockHanded();
}

}  // namespace host::postgres
