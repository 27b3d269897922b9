#pragma once
// A scenario script, given as text, played by the headless driver on a fresh store of either
// kind, on the date the scripts are written for: with the invoice form's logic, or the host's
// own behaviour only.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "app/logic/install_logic.h"
#include "app/scenario/runner.h"
#include "app/scenario/script.h"
#include "tests/support/server_database.h"
#include "tests/support/store_kinds.h"
#include "tests/support/temp_dir.h"

namespace scenario {

struct PlayedScript {
  int status = -1;
  std::string output;  // everything the driver printed
};

enum class WithLogic { kInvoiceForm, kHostOnly };

inline PlayedScript playScript(testsupport::StoreKind kind, std::string_view text,
                               WithLogic logic = WithLogic::kInvoiceForm) {
  PlayedScript played;
  auto parsed = parseScript(text, "case.txt");
  if (auto* error = std::get_if<ParseError>(&parsed)) {
    ADD_FAILURE() << error->toString();
    return played;
  }
  testsupport::TempDir dir;
  std::optional<testsupport::ServerDatabase> database;
  RunOptions options;
  if (kind == testsupport::StoreKind::kServer) {
    database.emplace();
    options.server = database->location().text;
  } else {
    options.dataDir = dir.sub("data");
  }
  options.privateRoot = dir.sub("private");
  options.today = host::Date::fromYmd(2026, 12, 22);
  if (logic == WithLogic::kInvoiceForm) options.installLogic = app::logic::installInvoiceLogic;
  std::ostringstream out;
  Runner runner(options, out);
  played.status = runner.play(std::get<Script>(parsed));
  played.output = out.str();
  return played;
}

}  // namespace scenario
