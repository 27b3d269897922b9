// Opening the invoice form and moving to the next invoice, on a store of 1,000 invoices and
// on one of 1,000,000 (10 line items each): the ratio shows whether the cost grows with the
// table. Each figure is the median of repeated runs.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <vector>

#include "bench/invoice_store.h"
#include "bench/silent_dialogs.h"
#include "host/env.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/host_constants.h"
#include "host/session.h"
#include "layout/invoice_layout.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::SilentDialogs;

struct OpenForm {
  std::unique_ptr<host::Session> session;
  std::unique_ptr<host::form::Form> form;
};

OpenForm openForm(const std::string& dir, host::Env& env, host::form::Dialogs& dialogs) {
  OpenForm f;
  if (!host::Session::openEmbedded(dir, "", "bench", f.session))
    throw std::runtime_error("cannot open " + dir);
  f.form = std::make_unique<host::form::Form>(layout::invoiceFormSpec(), *f.session, env, dialogs);
  if (!f.form->openEditor(host::form::RegionalSettings::fixedForScripts()))
    throw std::runtime_error("cannot open the form");
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double openUs, nextUs;
};

Figures measure(const std::string& dir) {
  auto env = host::makeSystemEnv();
  SilentDialogs dialogs;
  std::vector<double> opens, nexts;
  for (int round = 0; round < 7; ++round) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 50; ++i) OpenForm f = openForm(dir, *env, dialogs);
    opens.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / 50);
  }
  OpenForm f = openForm(dir, *env, dialogs);
  host::form::Editor& editor = *f.form->editor();
  for (int round = 0; round < 7; ++round) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 200; ++i) editor.pressKey({host::form::VK_NEXT, "", false, false, false});
    nexts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / 200);
  }
  return {median(opens), median(nexts)};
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
  std::cout << std::fixed << std::setprecision(1);
  std::cout << "open the form:        " << small.openUs << " us on 1000 invoices, " << big.openUs
            << " us on " << large << "; ratio " << std::setprecision(2) << big.openUs / small.openUs
            << " (goal <= 2)\n";
  std::cout << std::setprecision(1) << "move to next invoice: " << small.nextUs
            << " us on 1000 invoices, " << big.nextUs << " us on " << large << "; ratio "
            << std::setprecision(2) << big.nextUs / small.nextUs << " (goal <= 2)\n";
  return 0;
}
