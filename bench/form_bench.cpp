// Opening the invoice form and moving to the next invoice, on a store of 1,000 invoices and
// on one of 1,000,000 (10 line items each), in a clerk's form with its logic installed, as the
// window opens it (in view mode): the ratio shows whether the cost grows with the table; so
// does a search (Ctrl+F) on InvoiceNumber, the master's order field, which should be one index
// seek. A search on Name (not the order field) for the last invoice's name reads the whole
// table however it is done, so it is set against a raw SQLite query making the same scan with
// the same prefix test: the store's own case-folding function, registered on the raw
// connection as the store registers it. Each figure is the median of repeated runs, the
// figures of a comparison taking turns round by round.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/clerk_setup.h"
#include "bench/goals.h"
#include "bench/in_turns.h"
#include "bench/invoice_store.h"
#include "bench/raw_db.h"
#include "bench/scratch_dir.h"
#include "data/invoice_tables.h"
#include "host/form/editor.h"
#include "host/form/host_constants.h"
#include "host/sqlite/text_functions.h"
#include "host/store_factory.h"
#include "host/table_store_wrapper.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double openUs, nextUs;
};

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One timed run of a side of a comparison, in microseconds.
using Side = std::function<double()>;

// Each side's median over `rounds` rounds, the sides taking turns.
std::vector<double> mediansInTurns(int rounds, const std::vector<Side>& sides) {
  std::vector<std::vector<double>> times(sides.size());
  std::vector<std::function<void()>> turns;
  for (std::size_t i = 0; i < sides.size(); ++i)
    turns.push_back([&, i] { times[i].push_back(sides[i]()); });
  for (int round = 0; round < std::max(rounds, bench::kPairedRounds); ++round)
    bench::inTurns(static_cast<std::size_t>(round), turns);
  std::vector<double> medians;
  for (const auto& t : times) medians.push_back(median(t));
  return medians;
}

// A clerk's invoice form with its logic, in view mode, as the window opens it.
std::unique_ptr<clerk::Clerk> openForm(const std::string& dir, const std::string& privateRoot) {
  return std::make_unique<clerk::Clerk>(dir, privateRoot, "bench",
                                        bench::clerkSetup(clerk::ClerkSetup::Start::kBrowse));
}

// The mean time of 50 opens of the form, each timed up to the form shown; closing it again is
// not timed.
double openUs(const std::string& dir) {
  bench::ScratchDir privateRoot;
  double us = 0;
  for (int i = 0; i < 50; ++i) {
    const auto t0 = Clock::now();
    auto clerk = openForm(dir, privateRoot.path());
    us += microsecondsSince(t0);
  }
  return us / 50;
}

// A form kept open on one store for the moves and the searches.
class ShownForm {
 public:
  explicit ShownForm(const std::string& dir) : clerk_(openForm(dir, privateRoot_.path())) {}

  // The mean time of 200 moves to the next invoice (PgDn) from the first.
  double nextUs() {
    clerk_->form().editor()->menu(host::form::DataBegin);
    const auto t0 = Clock::now();
    for (int i = 0; i < 200; ++i) clerk_->key(host::form::VK_NEXT);
    return microsecondsSince(t0) / 200;
  }

  // The time of a Ctrl+F in the master's `fieldName` for `wanted`. Each search starts from
  // the first invoice, so the form does not stand on its answer.
  double searchUs(const std::string& fieldName, const std::string& wanted) {
    clerk_->dialogs().setFallbackAnswer(wanted);
    const std::string path = "Master." + fieldName;
    clerk_->form().editor()->menu(host::form::DataBegin);
    clerk_->click(path);
    const auto t0 = Clock::now();
    clerk_->key('F', true);
    const double us = microsecondsSince(t0);
    if (clerk_->form().editor()->displayText(clerk_->object(path)) != wanted) {
      throw std::runtime_error("the search in " + fieldName + " did not find " + wanted + ": " +
                               clerk_->dialogs().lastMessage());
    }
    return us;
  }

 private:
  bench::ScratchDir privateRoot_;
  std::unique_ptr<clerk::Clerk> clerk_;
};

// The name of the last invoice ensureInvoiceStore writes.
std::string lastName(std::int64_t invoices) { return "Customer " + std::to_string(invoices - 1); }

// The number of the last invoice ensureInvoiceStore writes (10 line items each).
std::string lastNumber(std::int64_t invoices) {
  return data::formatKey(1.0 + static_cast<double>(invoices - 1) * 11);
}

// The store's search as a store without one of its own makes it: the view read into the
// program in batches and compared there.
class ReadingStore final : public host::TableStoreWrapper {
 public:
  using TableStoreWrapper::TableStoreWrapper;

 protected:
  host::StatusOr<std::optional<host::RowId>> doFindFirst(const host::TableSchema& schema,
                                                         const host::ViewSpec& view, int field,
                                                         const host::Value& wanted,
                                                         host::FieldMatch kind) override {
    return TableStore::doFindFirst(schema, view, field, wanted, kind);
  }
};

class ReadingSearch {
 public:
  ReadingSearch(const std::string& dir, std::string wanted) : wanted_(std::move(wanted)) {
    host::StatusOr<std::unique_ptr<host::TableStore>> opened =
        host::openStore(host::StoreLocation::directory(dir), host::StoreOpen::kExisting);
    if (!opened) throw std::runtime_error("cannot open " + dir);
    store_ = std::make_unique<ReadingStore>(std::move(opened).value());
    host::StatusOr<std::optional<host::TableSchema>> found = store_->findTable("MASTER.DB");
    if (found) schema_ = *std::move(found);
    if (!found || !schema_) throw std::runtime_error("no MASTER.DB in " + dir);
  }

  double us() {
    const auto t0 = Clock::now();
    const host::StatusOr<std::optional<host::RowId>> found =
        store_->findFirst(*schema_, {}, schema_->fieldIndex("Name"), host::Value::text(wanted_),
                          host::FieldMatch::kTextPrefix);
    if (!found || !*found) throw std::runtime_error("the reading search did not find " + wanted_);
    return microsecondsSince(t0);
  }

 private:
  std::string wanted_;
  std::unique_ptr<ReadingStore> store_;
  std::optional<host::TableSchema> schema_;
};

// One raw statement that finds a record by `bound`.
class RawScan {
 public:
  RawScan(bench::RawDb& raw, const std::string& sql, std::string bound)
      : scan_(raw.db(), sql), sql_(sql), bound_(std::move(bound)) {}

  double us() {
    const auto t0 = Clock::now();
    scan_.bind(1, std::string_view(bound_));
    if (!scan_.step()) throw std::runtime_error("the raw scan found nothing: " + sql_);
    scan_.reset();
    return microsecondsSince(t0);
  }

 private:
  bench::RawStatement scan_;
  std::string sql_, bound_;
};

struct SearchFigures {
  double formUs, rawUs, rawEqualUs, readingUs;
};

// A search on Name for the last invoice's name, on `form` and by the raw scans, in turns.
SearchFigures measureSearch(const std::string& dir, ShownForm& form, std::int64_t invoices,
                            int rounds) {
  const std::string wanted = lastName(invoices);
  bench::RawDb raw(bench::storeFile(dir));
  if (host::Status s = host::sqlite::registerTextFunctions(raw.db()); !s)
    throw std::runtime_error(s.message());
  // The store's prefix test in plain SQL, and the cheapest scan that finds that record: its
  // whole name, compared for equality.
  RawScan prefix(raw,
                 std::string("SELECT id FROM \"MASTER.DB\" WHERE ") +
                     host::sqlite::kBeginsIgnoringCase + "(Name, ?) ORDER BY InvoiceNumber LIMIT 1",
                 wanted);
  RawScan equal(raw, "SELECT id FROM \"MASTER.DB\" WHERE Name = ? ORDER BY InvoiceNumber LIMIT 1",
                wanted);
  ReadingSearch reading(dir, wanted);
  const std::vector<double> m = mediansInTurns(
      rounds, {[&] { return form.searchUs("Name", wanted); }, [&] { return prefix.us(); },
               [&] { return equal.us(); }, [&] { return reading.us(); }});
  return {m[0], m[1], m[2], m[3]};
}

}  // namespace

int main() {
  try {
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
    // Every figure on the small store and its figure on the large one taking turns, as the
    // search's form and raw sides do.
    const std::vector<double> opens =
        mediansInTurns(7, {[&] { return openUs(smallDir); }, [&] { return openUs(largeDir); }});
    ShownForm smallForm(smallDir), bigForm(largeDir);
    const std::vector<double> nexts =
        mediansInTurns(7, {[&] { return smallForm.nextUs(); }, [&] { return bigForm.nextUs(); }});
    const std::vector<double> keySearches =
        mediansInTurns(21, {[&] { return smallForm.searchUs("InvoiceNumber", lastNumber(1000)); },
                            [&] { return bigForm.searchUs("InvoiceNumber", lastNumber(large)); }});
    const Figures small{opens[0], nexts[0]}, big{opens[1], nexts[1]};
    const double smallKeySearch = keySearches[0], bigKeySearch = keySearches[1];
    const SearchFigures smallSearch = measureSearch(smallDir, smallForm, 1000, 21);
    const SearchFigures bigSearch = measureSearch(largeDir, bigForm, large, 7);
    bench::Goals goals;
    std::cout << std::fixed << std::setprecision(1);
    std::cout << "open the form:        " << small.openUs << " us on 1000 invoices, " << big.openUs
              << " us on " << large << "; ratio " << std::setprecision(2)
              << big.openUs / small.openUs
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
  } catch (const std::exception& e) {
    std::cerr << "form_bench: " << e.what() << '\n';
    return 1;
  }
}
