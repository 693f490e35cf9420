/*
 * Carries either a value or an error through a return, as alternative 0 or 1 of one variant. A
 * plain value converts to the first and an Err wrapper to the second, and callers test ok() before
 * taking either side, since the accessors assert that the side asked for is held.
 */
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "util/invariant.hpp"

namespace vesk {

// Wraps an error value so that Result<T, E> can be built from it even when T and E coincide.
template <typename E>
struct Err {
  E value;
};
template <typename E>
Err(E) -> Err<E>;

// Decaying the type makes the wrapper own its error, even when it is built from an lvalue or a
// const reference.
template <typename E>
Err<std::decay_t<E>> make_err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

// Errors as values: every fallible operation returns its result or an error record.
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& value) : data_(std::in_place_index<0>, value) {}
  Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
  // Builds T from other types, such as a std::string from a literal. Leaving out Result and T
  // themselves keeps this greedy template from competing with the copy and move constructors and
  // the two overloads above.
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, Result> &&
                                                    !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& value) : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  template <typename F>
  Result(Err<F> err) : data_(std::in_place_index<1>, E(std::move(err.value))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    VESK_ASSERT(ok(), "Result::value called on an error");
    return std::get<0>(data_);
  }
  const T& value() const& {
    VESK_ASSERT(ok(), "Result::value called on an error");
    return std::get<0>(data_);
  }
  // The reference points into the expiring Result, so move the value out before the full
  // expression ends.
  T&& value() && {
    VESK_ASSERT(ok(), "Result::value called on an error");
    return std::get<0>(std::move(data_));
  }
  E& error() & {
    VESK_ASSERT(!ok(), "Result::error called on a value");
    return std::get<1>(data_);
  }
  const E& error() const& {
    VESK_ASSERT(!ok(), "Result::error called on a value");
    return std::get<1>(data_);
  }
  E&& error() && {
    VESK_ASSERT(!ok(), "Result::error called on a value");
    return std::get<1>(std::move(data_));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> data_;
};

// Success without a value.
struct Unit {
  bool operator==(const Unit&) const = default;
};

}  // namespace vesk
