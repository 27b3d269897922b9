/*
 * Gives a connection an SQL function that tests for a prefix with the host's own equalsIgnoreCase.
 */
#include "host/sqlite/text_functions.h"

#include <string>
#include <string_view>

#include "host/text.h"

namespace host::sqlite {

namespace {

std::string_view textOf(sqlite3_value* value) {
  // The text must be fetched before its length: this call may convert the value, and
  // sqlite3_value_bytes then measures the converted form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
              : std::string_view();
}

void beginsIgnoringCase(sqlite3_context* context, int, sqlite3_value** args) {
  // Numbers are not converted: an integer 12 does not begin with '1' here, and NULL gives 0.
  if (sqlite3_value_type(args[0]) != SQLITE_TEXT || sqlite3_value_type(args[1]) != SQLITE_TEXT) {
    sqlite3_result_int(context, 0);
    return;
  }
  const std::string_view text = textOf(args[0]), prefix = textOf(args[1]);
  // "Smith" with the prefix "sm" compares "Sm" to "sm" and gives 1; an empty prefix matches any
  // text.
  sqlite3_result_int(context, text.size() >= prefix.size() &&
                                  equalsIgnoreCase(text.substr(0, prefix.size()), prefix));
}

}  // namespace

Status registerTextFunctions(sqlite3* db) {
  const int rc = sqlite3_create_function_v2(db, kBeginsIgnoringCase, 2,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                            nullptr, beginsIgnoringCase, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    return Status::error(kStoreFault, std::string("Cannot set up the table store's functions: ") +
                                          sqlite3_errstr(rc));
  return Status::ok();
}

}  // namespace host::sqlite
