#pragma once

// The text forms of an enumeration, declared once beside it:
//
//   enum class Severity { Error, Warning, Info };
//   VESK_ENUM_NAMES(Severity, "error", "warning", "info")
//
// The enumerators must run 0, 1, 2, … in declaration order; the texts follow that order.
// `util::enum_name`, `util::enum_from_name`, `util::enum_values` and `util::enum_names`
// then serve every enumeration alike, so no enumeration carries its own text/parse pair.

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "util/ascii.hpp"
#include "util/invariant.hpp"

// Declares the names as a function found by argument-dependent lookup, so the macro works in
// the enumeration's own namespace and a class's enumeration can use it at namespace scope.
#define VESK_ENUM_NAMES(Enum, ...)                                    \
  [[maybe_unused]] constexpr auto vesk_enum_names_of(Enum) noexcept { \
    return std::to_array<std::string_view>({__VA_ARGS__});            \
  }

namespace vesk::util {

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  vesk_enum_names_of(e);
};

template <NamedEnum E>
inline constexpr auto kEnumNames = vesk_enum_names_of(E{});

template <NamedEnum E>
inline constexpr std::size_t enum_count = kEnumNames<E>.size();

// Every value in declaration order.
template <NamedEnum E>
inline constexpr auto kEnumValues = [] {
  std::array<E, enum_count<E>> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<E>(i);
  return values;
}();

template <NamedEnum E>
constexpr std::span<const std::string_view> enum_names() noexcept {
  return kEnumNames<E>;
}

template <NamedEnum E>
constexpr std::span<const E> enum_values() noexcept {
  return kEnumValues<E>;
}

template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
  const auto index = static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(value));
  if (index >= enum_count<E>) internal_failure("enumeration value without a name");
  return kEnumNames<E>[index];
}

// The value whose text is exactly `text` (byte for byte).
template <NamedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view text) noexcept {
  for (std::size_t i = 0; i < enum_count<E>; ++i) {
    if (kEnumNames<E>[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The same after turning ASCII letters of `text` into lower case (the command line's matching);
// every other byte must match exactly. Only for enumerations whose names are lower case.
template <NamedEnum E>
std::optional<E> enum_from_name_ignoring_ascii_case(std::string_view text) {
  return enum_from_name<E>(ascii_lower(text));
}

}  // namespace vesk::util

// Every named enumeration formats as its bare name; width, fill and alignment are not applied.
template <vesk::util::NamedEnum E>
struct fmt::formatter<E> {
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  template <typename Context>
  auto format(E value, Context& ctx) const {
    const std::string_view name = vesk::util::enum_name(value);
    return std::copy(name.begin(), name.end(), ctx.out());
  }
};
