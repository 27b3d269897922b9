#pragma once
// The size of the fault tests' runs: their short forms in `make test`, ten times as long when
// INVOICEFORM_LONG is set (`make test-long`).

#include <cstdlib>

namespace faults {

inline int scaled(int shortForm) {
  const char* longForm = std::getenv("INVOICEFORM_LONG");
  return longForm && *longForm && *longForm != '0' ? shortForm * 10 : shortForm;
}

}  // namespace faults
