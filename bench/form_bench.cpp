// Opening the invoice form and moving to the next invoice, on a store of 1,000 invoices and
// on one of 1,000,000 (10 line items each), in a clerk's form with its logic installed, as the
// window opens it (in view mode): the ratio shows whether the cost grows with the table; so
// does a search (Ctrl+F) on InvoiceNumber, the master's order field, which should be one index
// seek. A search on Name (not the order field) for the last invoice's name reads the whole
// table however it is done, so it is set against a raw SQLite query making the same scan with
// the same prefix test: the store's own case-folding function, registered on the raw
// connection as the store registers it. Each figure is the median of repeated runs.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/clerk_form.h"
#include "bench/goals.h"
#include "bench/invoice_store.h"
#include "bench/raw_db.h"
#include "bench/scratch_dir.h"
#include "data/invoice_tables.h"
#include "host/form/editor.h"
#include "host/form/host_constants.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/sqlite/text_functions.h"
#include "host/table_store_wrapper.h"

namespace {

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A clerk's invoice form with its logic, in view mode, as the window opens it.
std::unique_ptr<bench::ClerkForm> openForm(const std::string& dir, const std::string& privateRoot) {
  return std::make_unique<bench::ClerkForm>(dir, privateRoot, "bench",
                                            bench::ClerkForm::Mode::kView);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double openUs, nextUs;
};

// The open is timed up to the form shown; closing it again is not.
Figures measure(const std::string& dir) {
  bench::ScratchDir privateRoot;
  std::vector<double> opens, nexts;
  for (int round = 0; round < 7; ++round) {
    double us = 0;
    for (int i = 0; i < 50; ++i) {
      const auto t0 = Clock::now();
      auto clerk = openForm(dir, privateRoot.path());
      us += microsecondsSince(t0);
    }
    opens.push_back(us / 50);
  }
  auto clerk = openForm(dir, privateRoot.path());
  for (int round = 0; round < 7; ++round) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 200; ++i) clerk->key(host::form::VK_NEXT);
    nexts.push_back(microsecondsSince(t0) / 200);
  }
  return {median(opens), median(nexts)};
}

// The name of the last invoice ensureInvoiceStore writes.
std::string lastName(std::int64_t invoices) { return "Customer " + std::to_string(invoices - 1); }

// The store's search as a store without one of its own makes it: the view read into the
// program in batches and compared there.
class ReadingStore final : public host::TableStoreWrapper {
 public:
  using TableStoreWrapper::TableStoreWrapper;
  host::Status findFirst(const host::TableSchema& schema, const host::ViewSpec& view, int field,
                         const host::Value& wanted, host::FieldMatch kind,
                         std::optional<host::RowId>& out) override {
    return TableStore::findFirst(schema, view, field, wanted, kind, out);
  }
};

double readingSearchUs(const std::string& dir, const std::string& wanted, int rounds) {
  std::unique_ptr<host::sqlite::SqliteTableStore> sqlite;
  if (!host::sqlite::SqliteTableStore::open(
          dir, host::sqlite::SqliteTableStore::OpenMode::kExisting, sqlite))
    throw std::runtime_error("cannot open " + dir);
  ReadingStore store(std::move(sqlite));
  std::optional<host::TableSchema> schema;
  if (!store.findTable("MASTER.DB", schema) || !schema)
    throw std::runtime_error("no MASTER.DB in " + dir);
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    std::optional<host::RowId> found;
    const auto t0 = Clock::now();
    if (!store.findFirst(*schema, {}, schema->fieldIndex("Name"), host::Value::text(wanted),
                         host::FieldMatch::kTextPrefix, found) ||
        !found)
      throw std::runtime_error("the reading search did not find " + wanted);
    times.push_back(microsecondsSince(t0));
  }
  return median(times);
}

struct SearchFigures {
  double formUs, rawUs, rawEqualUs, readingUs;
};

double rawScanUs(bench::RawDb& raw, const std::string& sql, const std::string& bound, int rounds) {
  bench::RawStatement scan(raw.db(), sql);
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const auto t0 = Clock::now();
    scan.bind(1, std::string_view(bound));
    if (!scan.step()) throw std::runtime_error("the raw scan found nothing: " + sql);
    scan.reset();
    times.push_back(microsecondsSince(t0));
  }
  return median(times);
}

// The median time of a Ctrl+F in the master's `fieldName` for `wanted`, on a form of its own.
// Each search starts from the first invoice, so the form does not stand on its answer.
double timeSearches(const std::string& dir, const std::string& fieldName, const std::string& wanted,
                    int rounds) {
  bench::ScratchDir privateRoot;
  auto clerk = openForm(dir, privateRoot.path());
  clerk->answerQuestionsWith(wanted);
  const std::string path = "Master." + fieldName;
  host::form::UIObject& field = clerk->object(path);
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    clerk->form().editor()->menu(host::form::DataBegin);
    clerk->click(path);
    const auto t0 = Clock::now();
    clerk->key('F', true);
    times.push_back(microsecondsSince(t0));
    if (clerk->form().editor()->displayText(field) != wanted) {
      throw std::runtime_error("the search in " + fieldName + " did not find " + wanted + ": " +
                               clerk->lastMessage());
    }
  }
  return median(times);
}

SearchFigures measureSearch(const std::string& dir, std::int64_t invoices, int rounds) {
  const std::string wanted = lastName(invoices);
  const double formUs = timeSearches(dir, "Name", wanted, rounds);
  bench::RawDb raw(bench::storeFile(dir));
  if (host::Status s = host::sqlite::registerTextFunctions(raw.db()); !s)
    throw std::runtime_error(s.message());
  // The store's prefix test in plain SQL, and the cheapest scan that finds that record: its
  // whole name, compared for equality.
  const double prefixUs =
      rawScanUs(raw,
                std::string("SELECT id FROM \"MASTER.DB\" WHERE ") +
                    host::sqlite::kBeginsIgnoringCase + "(Name, ?) ORDER BY InvoiceNumber LIMIT 1",
                wanted, rounds);
  const double equalUs =
      rawScanUs(raw, "SELECT id FROM \"MASTER.DB\" WHERE Name = ? ORDER BY InvoiceNumber LIMIT 1",
                wanted, rounds);
  return {formUs, prefixUs, equalUs, readingSearchUs(dir, wanted, rounds)};
}

// The number of the last invoice ensureInvoiceStore writes (10 line items each).
std::string lastNumber(std::int64_t invoices) {
  return data::formatKey(1.0 + static_cast<double>(invoices - 1) * 11);
}

// Ctrl+F on InvoiceNumber, the field the master is ordered by, for the last invoice's number:
// one seek in the key's index.
double measureKeySearch(const std::string& dir, std::int64_t invoices, int rounds) {
  return timeSearches(dir, "InvoiceNumber", lastNumber(invoices), rounds);
}

}  // namespace

int main() {
  const std::filesystem::path base =
      std::getenv("INVOICEFORM_BENCH_DIR")
          ? std::filesystem::path(std::getenv("INVOICEFORM_BENCH_DIR"))
          : std::filesystem::current_path() / "form-bench-data";
  const std::int64_t large = std::getenv("INVOICEFORM_BENCH_INVOICES")
                                 ? std::atoll(std::getenv("INVOICEFORM_BENCH_INVOICES"))
                                 : 1000000;
  const std::string smallDir = (base / "small").string(), largeDir = (base / "large").string();
  std::cerr << "form_bench: filling stores under " << base << " (kept for later runs)\n";
  bench::ensureInvoiceStore(smallDir, 1000, 10);
  bench::ensureInvoiceStore(largeDir, large, 10);
  const Figures small = measure(smallDir);
  const Figures big = measure(largeDir);
  const SearchFigures smallSearch = measureSearch(smallDir, 1000, 21);
  const SearchFigures bigSearch = measureSearch(largeDir, large, 7);
  const double smallKeySearch = measureKeySearch(smallDir, 1000, 21),
               bigKeySearch = measureKeySearch(largeDir, large, 21);
  bench::Goals goals;
  std::cout << std::fixed << std::setprecision(1);
  std::cout << "open the form:        " << small.openUs << " us on 1000 invoices, " << big.openUs
            << " us on " << large << "; ratio " << std::setprecision(2) << big.openUs / small.openUs
            << " (goal at most 2: " << goals.atMost(big.openUs / small.openUs, 2) << ")\n";
  std::cout << std::setprecision(1) << "move to next invoice: " << small.nextUs
            << " us on 1000 invoices, " << big.nextUs << " us on " << large << "; ratio "
            << std::setprecision(2) << big.nextUs / small.nextUs
            << " (goal at most 2: " << goals.atMost(big.nextUs / small.nextUs, 2) << ")\n";
  std::cout << std::setprecision(1) << "search on the key:    " << smallKeySearch
            << " us on 1000 invoices, " << bigKeySearch << " us on " << large << "; ratio "
            << std::setprecision(2) << bigKeySearch / smallKeySearch
            << " (goal at most 2: " << goals.atMost(bigKeySearch / smallKeySearch, 2) << ")\n";
  std::cout << std::setprecision(1) << "search on Name:       " << smallSearch.formUs
            << " us on 1000 invoices (raw SQLite scan with the store's prefix test "
            << smallSearch.rawUs << " us), " << bigSearch.formUs << " us on " << large << " (raw "
            << bigSearch.rawUs << " us); ratio against raw " << std::setprecision(2)
            << bigSearch.formUs / bigSearch.rawUs
            << " (goal at most 1.5: " << goals.atMost(bigSearch.formUs / bigSearch.rawUs, 1.5)
            << ")\n";
  std::cout << std::setprecision(1)
            << "  the cheapest raw scan (Name = the whole name): " << smallSearch.rawEqualUs
            << " us on 1000 invoices, " << bigSearch.rawEqualUs << " us on " << large
            << "; the form's search against it " << std::setprecision(2)
            << bigSearch.formUs / bigSearch.rawEqualUs << "\n";
  std::cout << std::setprecision(1)
            << "  the same search read into the program in batches: " << smallSearch.readingUs
            << " us on 1000 invoices, " << bigSearch.readingUs << " us on " << large
            << "; ratio against raw " << std::setprecision(2)
            << bigSearch.readingUs / bigSearch.rawUs << "\n";
  if (goals.missed() > 0) std::cout << goals.missed() << " goal(s) NOT met\n";
  return goals.exitStatus();
}
