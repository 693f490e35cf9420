/*
 * Tests the name tables that VESK_ENUM_NAMES attaches to enumerations: value to name, name to
 * value, and the failure for a value outside the table.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "util/enum_names.hpp"

namespace u = vesk::util;

namespace sample {
enum class Colour : unsigned char { Red, Green, Blue };
VESK_ENUM_NAMES(Colour, "red", "green", "blue")

struct Holder {
  enum class Inner { First, Second };
};
// The macro stands at namespace scope, outside Holder, even for a nested enumeration.
VESK_ENUM_NAMES(Holder::Inner, "first", "second")
}  // namespace sample

namespace {

using sample::Colour;

TEST(EnumNames, NamesValuesAndLookupAgree) {
  // These also prove that count, name and lookup work in constant expressions.
  static_assert(u::enum_count<Colour> == 3);
  static_assert(u::enum_name(Colour::Blue) == "blue");
  static_assert(u::enum_from_name<Colour>("green") == Colour::Green);
  ASSERT_EQ(u::enum_values<Colour>().size(), u::enum_names<Colour>().size());
  for (Colour c : u::enum_values<Colour>()) {
    EXPECT_EQ(u::enum_from_name<Colour>(u::enum_name(c)), c);
  }
  EXPECT_EQ(u::enum_name(sample::Holder::Inner::Second), "second");
}

TEST(EnumNames, LookupIsExact) {
  // Wrong case, a trailing space, nothing, a prefix and an extension must all miss.
  for (std::string_view text : {"Red", "red ", "", "gree", "greenx"}) {
    EXPECT_FALSE(u::enum_from_name<Colour>(text).has_value()) << text;
  }
}

TEST(EnumNamesDeathTest, ValueWithoutANameIsAnInternalFailure) {
  // 7 fits the underlying unsigned char, so the cast is well defined, but the last named value is
  // 2.
  EXPECT_EXIT(u::enum_name(static_cast<Colour>(7)), testing::ExitedWithCode(101),
              "enumeration value without a name");
}

}  // namespace
