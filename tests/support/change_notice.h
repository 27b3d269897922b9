#pragma once
// The server tells a connection of another connection's commit just after the commit, over the
// connection's socket: a test that has just seen another connection commit reads the change
// stamp again once the notice is there. The wait is a bound on a lost notice, never a measure.

#include <libpq-fe.h>
#include <poll.h>

#include <cstdint>

#include "host/postgres/postgres_table_store.h"
#include "host/table_store.h"

namespace testsupport {

// `store`'s change stamp once it differs from `before`, or, when no notice arrives within ten
// seconds, the stamp as it is then. A store that is not told of changes is asked once.
inline host::StatusOr<std::uint64_t> stampOnceTold(host::TableStore& store, std::uint64_t before) {
  HOST_ASSIGN_OR_RETURN(const std::uint64_t stamp, store.changeStamp());
  auto* server = dynamic_cast<host::postgres::PostgresTableStore*>(&store);
  if (!server || stamp != before) return stamp;
  pollfd socket{PQsocket(server->connection().raw()), POLLIN, 0};
  if (poll(&socket, 1, 10000) <= 0) return stamp;
  return store.changeStamp();
}

}  // namespace testsupport
