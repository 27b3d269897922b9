/*
 * Works out the default table directories, falling through from the XDG variable to the home
 * directory to a relative name; it only builds the paths and creates nothing.
 */
#include "app/default_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace app {

namespace {

// An unset variable (null) and an empty one both fail, which sends the caller to its next choice.
bool isAbsolute(const char* path) { return path && path[0] == '/'; }

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); isAbsolute(home)) return home;
  if (const passwd* account = ::getpwuid(::geteuid()); account && isAbsolute(account->pw_dir))
    return account->pw_dir;
  return {};
}

std::string underBaseDirectory(const char* xdgVariable, const char* underHome, const char* name) {
  // XDG_DATA_HOME=/data gives /data/invoiceform/shared; with it unset and HOME=/home/clerk, the
  // result is /home/clerk/.local/share/invoiceform/shared.
  if (const char* xdg = std::getenv(xdgVariable); isAbsolute(xdg))
    return std::string(xdg) + "/invoiceform/" + name;
  if (const std::string home = homeDirectory(); !home.empty())
    return home + underHome + "/invoiceform/" + name;
  // No home at all: beside the program's working directory, as a last resort.
  return std::string("invoiceform-") + name;
}

}  // namespace

std::string defaultDataDir() {
  return underBaseDirectory("XDG_DATA_HOME", "/.local/share", "shared");
}

std::string defaultPrivateRoot() {
  return underBaseDirectory("XDG_STATE_HOME", "/.local/state", "private");
}

}  // namespace app
