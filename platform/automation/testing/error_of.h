// For tests: the automation error a call raises.
#pragma once

#include <cstdint>
#include <functional>

#include "automation/error.h"

namespace plat::testing {

// The error a call raises; number 0 (no source, no description) when it returns normally.
inline AutomationError ErrorFrom(const std::function<void()>& call) {
  try {
    call();
  } catch (const AutomationError& e) {
    return e;
  }
  return AutomationError(0, "", "");
}

// Its number alone.
inline int32_t ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AutomationError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace plat::testing
