#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "host/form/display_format.h"
#include "tests/support/temp_dir.h"

// glibc's newlocale leaks its copy of the LOCPATH search list on every call while LOCPATH is
// set, which the German locale test needs; nothing of ours is hidden by this.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace host::form {
namespace {

// Sets the locale variables for one test and puts the old ones back afterwards.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  ~LocaleEnvironment() {
    for (const char* name : kNames) {
      const auto it = saved_.find(name);
      if (it == saved_.end())
        unsetenv(name);
      else
        setenv(name, it->second.c_str(), 1);
    }
  }
  LocaleEnvironment(const LocaleEnvironment&) = delete;
  LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

  void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

 private:
  static constexpr const char* kNames[] = {"LC_ALL",  "LC_NUMERIC", "LC_MONETARY",
                                           "LC_TIME", "LANG",       "LOCPATH"};
  std::map<std::string, std::string> saved_;
};

TEST(RegionalSettingsTest, LocalesWithoutSettingsFallBackToTheFixedOnes) {
  struct Case {
    const char* variable;  // null: every locale variable unset
    const char* value;
  };
  const Case cases[] = {
      {nullptr, nullptr},         {"LC_ALL", "C"},     {"LC_ALL", "POSIX"},
      {"LANG", "C.UTF-8"},        {"LC_NUMERIC", "C"}, {"LC_ALL", "xx_XX.UTF-8"},
      {"LANG", "no such locale"},
  };
  const std::string processLocale = std::setlocale(LC_ALL, nullptr);
  for (const Case& c : cases) {
    LocaleEnvironment environment;
    if (c.variable) environment.set(c.variable, c.value);
    EXPECT_EQ(RegionalSettings::fromSystemLocale(), RegionalSettings::fixedForScripts())
        << (c.variable ? c.variable : "nothing set") << "=" << (c.value ? c.value : "");
  }
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
}

// Builds the German locale from the system's locale sources into a directory of the test's own,
// so the test needs no installed locale; skipped where the sources or localedef are missing.
std::optional<std::string> buildLocale(const testsupport::TempDir& dir, const std::string& name) {
  const std::string command =
      "localedef -i " + name + " -f UTF-8 '" + dir.sub(name + ".UTF-8") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return dir.path();
}

std::optional<std::string> buildGermanLocale(const testsupport::TempDir& dir) {
  return buildLocale(dir, "de_DE");
}

// The clock a locale's time format uses: the 12-hour one of the American locale, read from
// LC_TIME alone; the German locale's 24-hour one is the fixed settings' own.
TEST(RegionalSettingsTest, ReadsTheClockFromTheTimeCategory) {
  testsupport::TempDir dir;
  const std::optional<std::string> localePath = buildLocale(dir, "en_US");
  if (!localePath) GTEST_SKIP() << "localedef cannot build en_US here";
  LocaleEnvironment environment;
  environment.set("LOCPATH", *localePath);
  environment.set("LC_TIME", "en_US.UTF-8");
  RegionalSettings american = RegionalSettings::fixedForScripts();
  american.twelveHourClock = true;
  EXPECT_EQ(RegionalSettings::fromSystemLocale(), american);
  EXPECT_EQ(formatTimeOfDay(14 * 60 + 2, RegionalSettings::fromSystemLocale()), "2:02 PM");
}

TEST(RegionalSettingsTest, ReadsNumberAndCurrencySettingsFromTheirOwnCategories) {
  testsupport::TempDir dir;
  const std::optional<std::string> localePath = buildGermanLocale(dir);
  if (!localePath) GTEST_SKIP() << "localedef cannot build de_DE here";
  const std::string processLocale = std::setlocale(LC_ALL, nullptr);

  RegionalSettings german = RegionalSettings::fixedForScripts();
  german.decimalPoint = ",";
  german.thousandsSeparator = ".";
  german.currencySymbol = "€";
  german.currencyPlacement = CurrencyPlacement::kSuffix;
  german.spaceBetweenSymbolAndAmount = true;
  {
    LocaleEnvironment environment;
    environment.set("LOCPATH", *localePath);
    environment.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(RegionalSettings::fromSystemLocale(), german);
    EXPECT_EQ(formatValue(Value::number(-1234.5), {FieldKind::kMoney, 0},
                          *DisplayFormat::fromSpecification("Windows $"),
                          RegionalSettings::fromSystemLocale()),
              "-1.234,50 €");
  }
  {
    LocaleEnvironment environment;
    environment.set("LOCPATH", *localePath);
    environment.set("LC_NUMERIC", "de_DE.UTF-8");
    RegionalSettings germanNumbers = RegionalSettings::fixedForScripts();
    germanNumbers.decimalPoint = ",";
    germanNumbers.thousandsSeparator = ".";
    EXPECT_EQ(RegionalSettings::fromSystemLocale(), germanNumbers);
  }
  {
    LocaleEnvironment environment;
    environment.set("LOCPATH", *localePath);
    environment.set("LANG", "de_DE.UTF-8");
    environment.set("LC_ALL", "C");
    EXPECT_EQ(RegionalSettings::fromSystemLocale(), RegionalSettings::fixedForScripts());
  }
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
}

}  // namespace
}  // namespace host::form
