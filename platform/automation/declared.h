// A class whose members one table declares, built once for the class: the class says what
// it has in `static void Declare(MemberTable&)`, and every object of it shares the table.
#pragma once

#include <type_traits>

#include "dispatch.h"

namespace plat {

// An object class on `Base` (a `TableObject`) whose member table its static
// `Self::Declare(MemberTable&)` declares, once for the class. A class whose members depend
// on run-time state overrides `Members()` itself instead.
template <class Self, class Base>
class Declared : public Base {
  static_assert(std::is_base_of_v<TableObject, Base>, "members are declared on a TableObject");

 public:
  using Base::Base;

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      Self::Declare(t);
      return t;
    }();
    return table;
  }
};

}  // namespace plat
