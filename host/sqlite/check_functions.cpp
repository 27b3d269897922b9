/*
 * Both SQL functions run inside a statement's scan and give 0 or 1 per row, so a query can filter
 * on them without carrying values out. The first turns its leading argument into a list of field
 * types, hands that list to SQLite to keep for later rows, and tries the values in order until one
 * fails to read. The second compares raw bytes and keeps nothing between rows. A connection must
 * be registered before a statement naming either function is prepared on it.
 */
#include "host/sqlite/check_functions.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace host::sqlite {

namespace {

void damagedFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  using Types = std::vector<FieldType>;
  const auto* cached = static_cast<const Types*>(sqlite3_get_auxdata(ctx, 0));
  Types parsed;
  if (!cached) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string_view codes = text ? text : "";
    while (!codes.empty()) {
      // Without a comma left, find gives npos and min takes the whole rest: "A12,S" yields "A12",
      // then "S".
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
  // Checked before the loop below, which indexes the list without a bounds check.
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

void shapedFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // The text is fetched before its byte count, so that the count is that of the UTF-8 form.
  const unsigned char* text = sqlite3_value_text(argv[0]);
  const int bytes = sqlite3_value_bytes(argv[0]);
  const sqlite3_int64 length = sqlite3_value_int64(argv[1]), low = sqlite3_value_int64(argv[2]),
                      high = sqlite3_value_int64(argv[3]);
  bool shaped = text && bytes == length;
  for (int i = 0; shaped && i < bytes; ++i) shaped = text[i] >= low && text[i] <= high;
  sqlite3_result_int(ctx, shaped ? 1 : 0);
}

}  // namespace

Status registerCheckFunctions(Connection& conn) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
  int rc = sqlite3_create_function_v2(conn.db(), "_damaged", -1, kFlags, nullptr, damagedFunction,
                                      nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(conn.db(), "_shaped", 4, kFlags, nullptr, shapedFunction,
                                    nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::ok() : conn.failure(rc, "Cannot set up the store's checks");
}

}  // namespace host::sqlite
