#pragma once
// The outcome of a host operation: a code, a message, and what it concerns (the table, the
// record, the holder of a lock) as fields beside the message that names them. Host codes never
// collide with the form's own codes (1 and 101 to 104).

#include <memory>
#include <string>
#include <utility>

namespace host {

// Codes the host pushes onto the error stack. Their values are fixed: logic and scripts may show
// them, and they must stay clear of the form's user error codes.
enum HostCode : int {
  kOk = 0,
  kNoSuchTable = 0x2101,
  kTableExists = 0x2102,
  kTableInUse = 0x2103,
  kDuplicateKey = 0x2104,
  kRecordLocked = 0x2105,
  kNotInEditMode = 0x2106,
  kNoCurrentRecord = 0x2107,
  kUnknownField = 0x2108,
  kValueDoesNotFit = 0x2109,
  kBadValue = 0x210a,
  kBlankKey = 0x210b,
  kRecordNotFound = 0x210c,
  kStructureMismatch = 0x210d,
  kBadTableName = 0x210e,
  kPrivateDirInUse = 0x210f,
  kDamagedTable = 0x2110,
  kStoreFault = 0x2111,
  kNotAttached = 0x2113,
  kNestingTooDeep = 0x2114,
  kNoSuchObject = 0x2115,
  kNotAllowed = 0x2116,
  // The store's server connection ended (the server restarted, the connection was ended):
  // the locks it held are gone, so nothing more is written through it.
  kConnectionLost = 0x2117,
  // The form's open event failed: the logic refused to open and has told the user why.
  kFormRefused = 0x2118,
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status ok() { return {}; }
  static Status error(int code, std::string message) { return Status(code, std::move(message)); }

  bool isOk() const { return code_ == kOk; }
  explicit operator bool() const { return isOk(); }
  int code() const { return code_; }
  const std::string& message() const { return message_; }

  // What the failure concerns, each empty when unknown or not named: the bare table name
  // ("MASTER.DB"), the record as its key reads ("000000000001"; several key fields joined by
  // ", "), and who holds the lock that refused it. The message says the same in words and is
  // what the user is shown; these are for code that acts on the failure.
  const std::string& table() const { return concerns().table; }
  const std::string& record() const { return concerns().record; }
  const std::string& holder() const { return concerns().holder; }
  Status&& concerningTable(std::string table) && {
    changedConcerns().table = std::move(table);
    return std::move(*this);
  }
  Status&& concerningRecord(std::string record) && {
    changedConcerns().record = std::move(record);
    return std::move(*this);
  }
  Status&& heldBy(std::string holder) && {
    changedConcerns().holder = std::move(holder);
    return std::move(*this);
  }
  // The same failure told with `prefix` before its message ("Cannot add demo invoice: ").
  Status prefixed(const std::string& prefix) const {
    Status s = *this;
    s.message_ = prefix + message_;
    return s;
  }

 private:
  struct Concerns {
    std::string table, record, holder;
  };
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}
  const Concerns& concerns() const {
    static const Concerns kNone;
    return concerns_ ? *concerns_ : kNone;
  }
  // Shared by the copies of a failure until one of them is told more.
  Concerns& changedConcerns() {
    if (!concerns_ || concerns_.use_count() > 1)
      concerns_ = std::make_shared<Concerns>(concerns_ ? *concerns_ : Concerns{});
    return *concerns_;
  }

  int code_ = kOk;
  std::string message_;
  // Only a failure that names what it concerns carries them: a success stays a code and an
  // empty message, cheap to make and to pass up on every operation.
  std::shared_ptr<Concerns> concerns_;
};

// `refusal`, told in the caller's words, naming the holder that `cause` (the refusal it stands
// for) names, if any.
inline Status heldByTheSame(Status refusal, const Status& cause) {
  if (cause.holder().empty()) return refusal;
  return std::move(refusal).heldBy(cause.holder());
}

// Returns from the enclosing function when `expr` yields a failed Status.
#define HOST_RETURN_IF_ERROR(expr)       \
  do {                                   \
    ::host::Status status_ = (expr);     \
    if (!status_.isOk()) return status_; \
  } while (0)

}  // namespace host
