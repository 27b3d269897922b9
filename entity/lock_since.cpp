/*
 * Stamps a lock record with the current moment and turns that moment back into text for display.
 * Both functions first check that the table has the field, so a table without it gives success and
 * an empty text.
 */
#include "entity/lock_since.h"

#include <chrono>

#include "data/invoice_tables.h"
#include "host/form/editor.h"

namespace entity {

namespace {

bool hasLockedSince(host::TCursor& lockRecord) {
  return lockRecord.schema().fieldIndex(data::kLockedSinceField) >= 0;
}

}  // namespace

bool stampLockedSince(host::form::Form& form, host::TCursor& lockRecord) {
  if (!hasLockedSince(lockRecord)) return true;
  // The bare count is stored without its unit, and lockedSinceText reads it as whole seconds since
  // the epoch, so both must change together.
  const auto now = form.env().now().time_since_epoch().count();
  return lockRecord.setFieldValue(data::kLockedSinceField,
                                  host::Value::number(static_cast<double>(now)));
}

std::string lockedSinceText(host::form::Form& form, host::TCursor& lockRecord) {
  using namespace std::chrono;
  if (!hasLockedSince(lockRecord)) return "";
  const host::ErrorStackMark mark(form.session().errors());
  const host::Value stored = lockRecord.fieldValue(data::kLockedSinceField);
  if (stored.isBlank() || !(stored.isNumber() || stored.isInteger())) return "";
  const host::Env& env = form.env();
  const local_seconds since =
      env.localTime(sys_seconds(seconds(static_cast<std::int64_t>(stored.numeric()))));
  // The day is cut in local time, so "today" changes at the clerk's midnight.
  const local_days day = floor<days>(since);
  const host::form::RegionalSettings settings =
      form.editor() ? form.editor()->settings() : host::form::RegionalSettings::fixedForScripts();
  std::string text = " since ";
  if (day != floor<days>(env.localTime(env.now()))) {
    if (const auto date = host::Date::fromDayNumber(day.time_since_epoch().count()))
      text += date->toDmy() + " ";
  }
  // The time is passed as minutes since local midnight: 14:02 is 14 * 60 + 2 = 842.
  return text + host::form::formatTimeOfDay(
                    static_cast<int>(duration_cast<minutes>(since - day).count()), settings);
}

}  // namespace entity
