// The dialect's 16-bit whole numbers (Integer) as the members use them: counts, pauses and
// the index that walks a list argument.
#pragma once

#include <cstdint>

#include "automation/error.h"
#include "automation/variant.h"

namespace corvane {

// A value as an Integer: outside -32,768..32,767 it overflows (error 6).
inline int16_t CInt(int64_t value) {
  if (value < -32768 || value > 32767) plat::Raise(plat::kErrOverflow);
  return static_cast<int16_t>(value);
}

// Walks the first dimension of a list argument with an Integer index, as the members
// declare it: a list that is no array is a type mismatch (13); bounds outside 16 bits
// overflow before the first entry, an upper bound of 32,767 after the last.
template <typename Fn>
void ForEachEntry(const plat::Variant& list, Fn fn) {
  if (!list.IsArray()) plat::Raise(plat::kErrTypeMismatch);
  const int16_t lower = CInt(list.Array().LBound());
  const int16_t upper = CInt(list.Array().UBound());
  for (int32_t i = lower; i <= upper; i = CInt(i + 1))
    fn(list.Array()[i]);
}

}  // namespace corvane
