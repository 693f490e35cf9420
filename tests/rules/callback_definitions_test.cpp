// The callback a registration passes, found in its file as written.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "python/ast.hpp"
#include "rules/callback_definitions.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
using rules::CallbackDefinitions;

// The parameter the callback's mobject is passed to; none without one.
std::optional<std::string_view> mobject_parameter(const python::Arguments& parameters) {
  const python::Arg* first = python::first_positional(parameters);
  return first == nullptr ? std::nullopt : std::optional<std::string_view>(first->arg);
}

constexpr std::string_view kFile =
    "def once(m):\n"
    "    m.move_to(ORIGIN)\n"
    "def twice(m):\n"
    "    pass\n"
    "def twice(m):\n"
    "    pass\n"
    "class S:\n"
    "    def method(self, m):\n"
    "        def nested(m, /, dt):\n"
    "            pass\n"
    "        f = lambda *args: (lambda m: m)\n"
    "async def later(m):\n"
    "    pass\n";

// A function the file defines once at any depth is found, a nested one and a method too; a name
// defined twice, an async function and an unknown name name no callback.
TEST(CallbackDefinitions, AFunctionByTheNameTheFileDefinesOnce) {
  const auto sources = vesk::testing::load_sources({{"s.py", std::string(kFile)}});
  CallbackDefinitions definitions(sources);
  const struct {
    std::string_view name;
    std::optional<std::string_view> mobject;  // none: no definition found
  } cases[] = {
      {"once", "m"},           {"method", "self"},      {"nested", "m"},
      {"twice", std::nullopt}, {"later", std::nullopt}, {"absent", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = definitions.function_named(0, c.name);
    ASSERT_EQ(found.has_value(), c.mobject.has_value());
    if (!found) continue;
    EXPECT_NE(found->body, nullptr);
    EXPECT_EQ(found->lambda_body, nullptr);
    EXPECT_EQ(mobject_parameter(*found->parameters), c.mobject);
  }
}

// A lambda is found by its exact range, the inner of two nested ones too; a range that is off
// finds none.
TEST(CallbackDefinitions, ALambdaByItsRange) {
  const auto sources = vesk::testing::load_sources({{"s.py", std::string(kFile)}});
  CallbackDefinitions definitions(sources);
  const auto outer_start = static_cast<std::uint32_t>(kFile.find("lambda *args"));
  const auto inner_start = static_cast<std::uint32_t>(kFile.find("lambda m"));
  const auto inner_end = static_cast<std::uint32_t>(kFile.find(")\nasync"));
  const auto outer_end = inner_end + 1;

  const auto outer = definitions.lambda_at(0, outer_start, outer_end);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->body, nullptr);
  EXPECT_EQ(outer->lambda_body->kind, python::NodeKind::Lambda);  // the parentheses are not a node
  EXPECT_EQ(mobject_parameter(*outer->parameters), std::nullopt);

  const auto inner = definitions.lambda_at(0, inner_start, inner_end);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->lambda_body->kind, python::NodeKind::Name);
  EXPECT_EQ(mobject_parameter(*inner->parameters), "m");

  EXPECT_FALSE(definitions.lambda_at(0, inner_start, inner_end - 1));
  EXPECT_FALSE(definitions.lambda_at(0, outer_start + 1, outer_end));
}

}  // namespace
