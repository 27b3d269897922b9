#include "app/admin.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <set>

#include "data/invoice_tables.h"
#include "host/form/display_format.h"
#include "host/tcursor.h"

namespace app {

using host::Status;
using host::Value;

namespace {

Status popError(host::Session& session, const std::string& context) {
  host::ErrorStack& errors = session.errors();
  Status s = Status::error(errors.empty() ? host::kStoreFault : errors.topCode(),
                           context + (errors.empty() ? std::string() : ": " + errors.topMessage()));
  errors.clear();
  return s;
}

Status makeDirectory(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string partial = path.substr(0, i);
      if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
        return Status::error(host::kStoreFault,
                             "Cannot create " + partial + ": " + std::strerror(errno));
      }
    }
  }
  return Status::ok();
}

bool isKeyText(const Value& v) {
  if (!v.isText() || v.asText().size() != static_cast<std::size_t>(data::kKeyDigits)) return false;
  for (char c : v.asText()) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

Status forEachRecord(host::TableStore& store, const host::TableSchema& schema,
                     const std::function<void(const host::StoredRow&)>& visit) {
  constexpr std::size_t kBatch = 1000;
  std::vector<host::StoredRow> rows;
  HOST_RETURN_IF_ERROR(store.read(schema, {}, host::Seek::kFirst, nullptr, kBatch, rows));
  while (!rows.empty()) {
    for (const host::StoredRow& row : rows) visit(row);
    if (rows.size() < kBatch) break;
    const host::StoredRow last = rows.back();
    HOST_RETURN_IF_ERROR(store.read(schema, {}, host::Seek::kAfter, &last, kBatch, rows));
  }
  return Status::ok();
}

Status installTables(const host::StoreLocation& where, double counter) {
  if (!std::isfinite(counter) || counter != std::floor(counter) || counter < 1 ||
      counter > data::kLargestKey) {
    return Status::error(host::kValueDoesNotFit,
                         "The counter must be a whole number from 1 to 999999999999");
  }
  if (where.kind == host::StoreLocation::Kind::kDirectory)
    HOST_RETURN_IF_ERROR(makeDirectory(where.text));
  std::string user;
  std::unique_ptr<host::TableStore> store;
  HOST_RETURN_IF_ERROR(host::openStore(where, host::StoreOpen::kCreate, user, store));
  for (const host::TableSchema& schema : data::sharedSchemas()) {
    std::optional<host::TableSchema> existing;
    HOST_RETURN_IF_ERROR(store->findTable(schema.name, existing));
    if (existing) {
      return Status::error(host::kTableExists, "Table " + existing->name + " already exists in " +
                                                   store->location() + "; nothing was installed");
    }
  }
  for (const host::TableSchema& schema : data::sharedSchemas())
    HOST_RETURN_IF_ERROR(store->createTable(schema));
  host::RowId id = 0;
  return store->insert(data::sequenceSchema(), {Value::number(counter)}, nullptr, id);
}

Status drawKey(host::Session& session, std::string& key) {
  host::TCursor seq(session);
  if (!seq.open(data::kSequenceTable) || !seq.edit() || !seq.lockRecord())
    return popError(session, "Cannot draw a key");
  const Value n = seq.fieldValue("SequenceNumber");
  if (!n.isNumber() || n.asDouble() < 0 || n.asDouble() >= data::kLargestKey) {
    return Status::error(host::kBadValue,
                         "The counter in Sequence holds no usable key: " + n.toString());
  }
  if (!seq.setFieldValue("SequenceNumber", Value::number(n.asDouble() + 1)) ||
      !seq.unlockRecord() || !seq.close()) {
    return popError(session, "Cannot draw a key");
  }
  key = data::formatKey(n.asDouble());
  return Status::ok();
}

Status addDemoInvoices(host::Session& session, host::Date today) {
  struct Line {
    double quantity;
    const char* description;
    double amount;
  };
  struct Invoice {
    const char* name;
    int daysAgo;
    std::vector<Line> lines;
  };
  const std::vector<Invoice> invoices = {
      {"Acme Hardware",
       9,
       {{2, "Claw hammer", 31.90}, {10, "Box of nails", 42.50}, {1, "Spirit level", 18.75}}},
      {"Bakker & Sons", 5, {{4, "Oak shelf", 236.00}, {8, "Shelf bracket", 27.20}}},
      {"Northwind Traders", 2, {{1, "Consulting, one day", 1250.00}}},
      {"Harbour Cafe", 0, {}},
  };
  host::TCursor master(session), detail(session);
  if (!master.open(data::kMasterTable) || !master.edit() || !detail.open(data::kDetailTable) ||
      !detail.edit()) {
    return popError(session, "Cannot add demo invoices");
  }
  for (const Invoice& invoice : invoices) {
    std::string number;
    HOST_RETURN_IF_ERROR(drawKey(session, number));
    double total = 0;
    for (const Line& line : invoice.lines) total += line.amount;
    const auto date = host::Date::fromDayNumber(today.dayNumber() - invoice.daysAgo);
    if (!master.insertRecord() || !master.setFieldValue("InvoiceNumber", Value::text(number)) ||
        !master.setFieldValue("Name", Value::text(invoice.name)) ||
        !master.setFieldValue("Amount", Value::number(total)) ||
        !master.setFieldValue("Date", date ? Value::date(*date) : Value::blank()) ||
        !master.unlockRecord()) {
      return popError(session, "Cannot add demo invoice");
    }
    int sequence = 0;
    for (const Line& line : invoice.lines) {
      std::string item;
      HOST_RETURN_IF_ERROR(drawKey(session, item));
      if (!detail.insertRecord() || !detail.setFieldValue("itemNumber", Value::text(item)) ||
          !detail.setFieldValue("SequenceNumber", Value::integer(++sequence)) ||
          !detail.setFieldValue("InvoiceNumber", Value::text(number)) ||
          !detail.setFieldValue("Quantity", Value::number(line.quantity)) ||
          !detail.setFieldValue("Description", Value::text(line.description)) ||
          !detail.setFieldValue("Amount", Value::number(line.amount)) || !detail.unlockRecord()) {
        return popError(session, "Cannot add demo line item");
      }
    }
  }
  if (!master.close() || !detail.close()) return popError(session, "Cannot add demo invoices");
  return Status::ok();
}

Status listEntityLocks(host::Session& session, std::vector<EntityLockInfo>& out) {
  host::TableRef ref;
  HOST_RETURN_IF_ERROR(session.resolve(data::kEntityLockTable, ref));
  std::optional<host::TableSchema> schema;
  HOST_RETURN_IF_ERROR(ref.store->findTable(ref.name, schema));
  if (!schema)
    return Status::error(host::kNoSuchTable,
                         "Table Entitylk does not exist in " + ref.store->location());
  const int entity = schema->fieldIndex("EntityID"), user = schema->fieldIndex("UserID");
  if (entity < 0 || user < 0)
    return Status::error(host::kDamagedTable, "Table Entitylk lacks EntityID or UserID");
  std::vector<host::StoredRow> rows;
  HOST_RETURN_IF_ERROR(
      forEachRecord(*ref.store, *schema, [&](const host::StoredRow& row) { rows.push_back(row); }));
  for (const host::StoredRow& row : rows) {
    EntityLockInfo info{row.values[static_cast<std::size_t>(entity)].toString(),
                        row.values[static_cast<std::size_t>(user)].toString(), false};
    HOST_RETURN_IF_ERROR(session.probeRecordLock(ref, row.id, info.held));
    out.push_back(std::move(info));
  }
  return Status::ok();
}

Status checkTables(host::Session& session, CheckReport& report,
                   const std::function<void(const std::string&)>& progress) {
  host::TableStore& store = session.sharedStore();
  HOST_RETURN_IF_ERROR(store.checkIntegrity(report.problems));

  std::map<std::string, host::TableSchema> tables;
  for (const host::TableSchema& expected : data::sharedSchemas()) {
    std::optional<host::TableSchema> found;
    Status s = store.findTable(expected.name, found);
    if (!s) {
      report.problems.push_back(s.message());
    } else if (!found) {
      report.problems.push_back("Table " + expected.name + " is missing");
    } else if (!found->sameStructure(expected) || found->keyFields != expected.keyFields) {
      report.problems.push_back("Table " + expected.name +
                                " does not have the expected fields and key");
    } else {
      tables.emplace(expected.name, *found);
    }
  }

  double highestKey = -1;
  auto noteKey = [&](const Value& v, const std::string& what) {
    if (!isKeyText(v)) {
      report.problems.push_back(what + " is not a key of 12 digits: \"" + v.toString() + "\"");
      return;
    }
    highestKey = std::max(highestKey, std::stod(v.asText()));
  };
  auto tick = [&](std::int64_t n, const char* what) {
    if (progress && n % 100000 == 0) progress("checked " + std::to_string(n) + " " + what);
  };

  std::set<std::string> invoices;
  if (auto it = tables.find(std::string(data::kMasterTable)); it != tables.end()) {
    HOST_RETURN_IF_ERROR(forEachRecord(store, it->second, [&](const host::StoredRow& row) {
      const Value& number = row.values[0];
      noteKey(number, "Invoice number");
      if (!invoices.insert(number.toString()).second) {
        report.problems.push_back("Invoice number " + number.toString() + " is used twice");
      }
      tick(++report.invoices, "invoices");
    }));
  }
  if (auto it = tables.find(std::string(data::kDetailTable)); it != tables.end()) {
    std::set<std::string> items;
    std::map<std::string, std::set<std::int64_t>> lineNumbers;
    HOST_RETURN_IF_ERROR(forEachRecord(store, it->second, [&](const host::StoredRow& row) {
      const std::string item = row.values[0].toString(), invoice = row.values[2].toString();
      noteKey(row.values[0], "Item number of line item " + item);
      if (!items.insert(item).second)
        report.problems.push_back("Item number " + item + " is used twice");
      if (invoices.count(item))
        report.problems.push_back("Item number " + item + " is also an invoice number");
      if (!invoices.count(invoice)) {
        report.problems.push_back("Line item " + item + " belongs to invoice \"" + invoice +
                                  "\", which does not exist");
      }
      tick(++report.lineItems, "line items");
    }));
  }
  if (auto it = tables.find(std::string(data::kSequenceTable)); it != tables.end()) {
    std::vector<host::StoredRow> rows;
    HOST_RETURN_IF_ERROR(store.read(it->second, {}, host::Seek::kFirst, nullptr, 1, rows));
    if (rows.empty()) {
      report.problems.push_back("Sequence holds no counter record");
    } else {
      const Value& n = rows.front().values[0];
      // One past the largest key is the counter once every key has been handed out.
      if (!n.isNumber() || n.asDouble() != std::floor(n.asDouble()) || n.asDouble() < 0 ||
          n.asDouble() > data::kLargestKey + 1) {
        report.problems.push_back(
            "The counter in Sequence is not a whole number from 0 to 1000000000000: " +
            n.toString());
      } else {
        report.counter = n.asDouble();
        if (report.counter <= highestKey) {
          report.problems.push_back("The counter (" + data::formatKey(report.counter) +
                                    ") is not above the highest key in use (" +
                                    data::formatKey(highestKey) + ")");
        }
      }
    }
  }
  // The store's check and the tables' own may find the same fault.
  std::vector<std::string> unique;
  for (std::string& p : report.problems) {
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(std::move(p));
  }
  report.problems = std::move(unique);
  if (tables.count(std::string(data::kEntityLockTable)))
    HOST_RETURN_IF_ERROR(listEntityLocks(session, report.locks));
  return Status::ok();
}

Status printInvoices(host::Session& session, const host::form::RegionalSettings& settings, std::ostream& out) {
  host::TableStore& store = session.sharedStore();
  std::optional<host::TableSchema> master, detail;
  HOST_RETURN_IF_ERROR(store.findTable(data::kMasterTable, master));
  HOST_RETURN_IF_ERROR(store.findTable(data::kDetailTable, detail));
  if (!master || !detail)
    return Status::error(host::kNoSuchTable,
                         "The invoice tables are not installed in " + store.location());
  const host::IndexDef* link = detail->findIndex(data::kInvoiceSequenceIndex);
  if (!link)
    return Status::error(host::kDamagedTable, "DETAIL.DB lacks its index InvoiceSequenceIndex");
  // Shown as the form shows them.
  using host::form::DisplayFormat;
  const DisplayFormat amount = *DisplayFormat::fromSpecification("Windows $");
  const DisplayFormat number = *DisplayFormat::fromSpecification("Windows #");
  const DisplayFormat date = *DisplayFormat::fromSpecification("standard");
  auto shown = [&](const host::TableSchema& schema, const host::StoredRow& row, int field,
                   const DisplayFormat& format) {
    const auto f = static_cast<std::size_t>(field);
    return host::form::formatValue(row.values[f], schema.fields[f].type, format, settings);
  };
  Status lineStatus;
  HOST_RETURN_IF_ERROR(forEachRecord(store, *master, [&](const host::StoredRow& inv) {
    if (!lineStatus) return;
    out << "Invoice " << inv.values[0].toString() << "  " << inv.values[1].toString() << "  "
        << shown(*master, inv, 2, amount) << "  " << shown(*master, inv, 3, date) << '\n';
    host::ViewSpec lines;
    lines.order = link->fields;
    lines.restriction = {{2, inv.values[0]}};
    std::vector<host::StoredRow> rows;
    lineStatus = store.read(*detail, lines, host::Seek::kFirst, nullptr, 100000, rows);
    for (const host::StoredRow& line : rows) {
      out << "    " << line.values[1].toString() << "  " << shown(*detail, line, 3, number) << "  "
          << line.values[4].toString() << "  " << shown(*detail, line, 5, amount) << '\n';
    }
  }));
  return lineStatus;
}

}  // namespace app
