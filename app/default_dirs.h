#pragma once
// Where invoiceform keeps its tables when told nothing else, after the XDG base directories:
// the shared directory under the data home, each clerk's private directories under the state
// home. A relative XDG value is ignored, as the XDG rules say; without HOME the home
// directory is the account's own from the password database.

#include <string>

namespace app {

std::string defaultDataDir();      // $XDG_DATA_HOME/invoiceform/shared
std::string defaultPrivateRoot();  // $XDG_STATE_HOME/invoiceform/private

}  // namespace app
