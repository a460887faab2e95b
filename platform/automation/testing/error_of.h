// For tests: the number of the automation error a call raises, 0 when it returns normally.
#pragma once

#include <cstdint>
#include <functional>

#include "automation/error.h"

namespace plat::testing {

inline int32_t ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AutomationError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace plat::testing
