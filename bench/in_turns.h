#pragma once
// The sides of a paired measurement run in turns: each round starts with the next side (the
// form's first, then the raw one's, ...), so that no side always finds what another leaves
// behind (a warm page cache, a log just flushed, a disk in a slow spell) and none always
// leaves it.

#include <cstddef>
#include <functional>
#include <vector>

namespace bench {

// Runs every side once, beginning with side `round % sides.size()`.
inline void inTurns(std::size_t round, const std::vector<std::function<void()>>& sides) {
  for (std::size_t i = 0; i < sides.size(); ++i) sides[(round + i) % sides.size()]();
}

// The repetitions of every paired measurement outside Google Benchmark: at least this many
// rounds, each side's figure the median of its rounds.
inline constexpr int kPairedRounds = 5;

}  // namespace bench
