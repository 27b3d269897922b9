#pragma once
// A value or the failed Status that says why there is none: what a host operation that
// answers something returns, in place of a Status and an out-parameter.

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "host/status.h"

namespace host {

template <typename T>
class [[nodiscard]] StatusOr {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Status>, "a StatusOr holds a value");

 public:
  // Both implicit, so that a function returning StatusOr<T> returns either a T or a failure.
  StatusOr(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // Requires a failed Status: a success carries a value. A programmer error otherwise.
  StatusOr(Status status) : status_(std::move(status)) {  // NOLINT(google-explicit-constructor)
    if (status_.isOk()) throw std::logic_error("StatusOr made from a success without a value");
  }

  bool isOk() const { return value_.has_value(); }
  explicit operator bool() const { return isOk(); }
  // Ok when there is a value.
  const Status& status() const& { return status_; }
  Status status() && { return std::move(status_); }

  // Require isOk(); a programmer error otherwise.
  const T& value() const& { return checked(); }
  T& value() & { return checked(); }
  T&& value() && { return std::move(checked()); }
  const T& operator*() const& { return checked(); }
  T& operator*() & { return checked(); }
  T&& operator*() && { return std::move(checked()); }
  const T* operator->() const { return &checked(); }
  T* operator->() { return &checked(); }

 private:
  void requireValue() const {
    if (!value_) throw std::logic_error("StatusOr read without a value: " + status_.message());
  }
  const T& checked() const {
    requireValue();
    return *value_;
  }
  T& checked() {
    requireValue();
    return *value_;
  }

  std::optional<T> value_;
  Status status_;
};

#define HOST_STATUS_CONCAT_INNER_(a, b) a##b
#define HOST_STATUS_CONCAT_(a, b) HOST_STATUS_CONCAT_INNER_(a, b)

// Declares or assigns `lhs` from the value of `expr` (a StatusOr), or returns from the
// enclosing function with its failure: HOST_ASSIGN_OR_RETURN(const Value v, c.fieldValue("Name")).
#define HOST_ASSIGN_OR_RETURN(lhs, expr) \
  HOST_ASSIGN_OR_RETURN_IMPL_(HOST_STATUS_CONCAT_(status_or_, __LINE__), lhs, expr)
#define HOST_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr)   \
  auto result = (expr);                                  \
  if (!result.isOk()) return std::move(result).status(); \
  lhs = std::move(result).value()

}  // namespace host
