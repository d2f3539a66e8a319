// How long the suite's tests wait, set in this one place.
//
// A test asserts what happened and in which order, never how long it took. It
// waits for what is bound to happen (a window to show, a job to end, a reply
// to come) until wait_limit(), which is generous: the suite must pass on a
// busy machine, with the sanitizers on and every core taken by other work.
// Only a fault makes a test reach it. A test that watches for a spell that
// something does not happen (a box that must not come back) takes the spell
// through quiet_spell(), which scales it alike.
//
// FOLIO_TEST_WAIT_SCALE in the environment (a number of at least 1) scales
// both, for a machine slower still.
#pragma once

#include <chrono>
#include <cstdlib>

namespace folio::testing {

// The factor of FOLIO_TEST_WAIT_SCALE, or 1.
inline double wait_scale() {
  static const double scale = [] {
    const char* text = std::getenv("FOLIO_TEST_WAIT_SCALE");
    const double value = text ? std::atof(text) : 1.0;
    return value >= 1.0 ? value : 1.0;
  }();
  return scale;
}

// The limit of every wait for what is bound to happen: one minute, scaled.
inline std::chrono::milliseconds wait_limit() {
  return std::chrono::milliseconds(static_cast<long long>(60'000 * wait_scale()));
}

// A spell of `base` in which a test watches that something does not happen,
// scaled.
inline std::chrono::milliseconds quiet_spell(std::chrono::milliseconds base) {
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * wait_scale()));
}

}  // namespace folio::testing
