// A parameter of an early-bound call that is passed by reference: it binds to the
// caller's variable when given one (the callee writes back into it), and holds its own
// copy when given a value, a temporary or a stored default.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

namespace plat {

template <typename T>
class ByRef {
 public:
  ByRef(T& variable) : ptr_(&variable) {}
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, ByRef>)
      ByRef(U&& value)
      : own_(std::in_place, std::forward<U>(value)), ptr_(&*own_) {}
  ByRef(const ByRef& other) : own_(other.own_), ptr_(own_ ? &*own_ : other.ptr_) {}
  ByRef(ByRef&& other) : own_(std::move(other.own_)), ptr_(own_ ? &*own_ : other.ptr_) {}
  ByRef& operator=(const ByRef&) = delete;

  T& get() const { return *ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  operator T&() const { return *ptr_; }
  // True when the argument is the caller's own variable.
  bool bound() const { return !own_; }

 private:
  mutable std::optional<T> own_;
  T* ptr_;
};

}  // namespace plat
