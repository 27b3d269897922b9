#pragma once
// The goals a benchmark program holds its figures to. Each figure judged here is said to be
// "met" or "NOT met", and a program that missed one exits 1, so that make bench fails on a
// missed goal (after writing its report) instead of reading it out as a success.

namespace bench {

class Goals {
 public:
  // "met" when `value` is at most `goal`, else "NOT met", counted.
  const char* atMost(double value, double goal) {
    if (value <= goal) return "met";
    ++missed_;
    return "NOT met";
  }
  // A goal whose figure is missing (its benchmark failed) is not met either.
  const char* noFigure() {
    ++missed_;
    return "NOT met";
  }
  int missed() const { return missed_; }
  int exitStatus() const { return missed_ > 0 ? 1 : 0; }

 private:
  int missed_ = 0;
};

}  // namespace bench
