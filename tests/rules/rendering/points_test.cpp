#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "python/parser.hpp"
#include "rules/rendering/points.hpp"

namespace vesk::rules::rendering {
namespace {

using Rows = std::optional<std::vector<std::size_t>>;

TEST(PointsShape, RowLengths) {
  const std::vector<std::pair<std::string, Rows>> cases = {
      {"[[0, 0], [1, 1]]", Rows{{2, 2}}},
      {"[[0, 0, 0], [1]]", Rows{{3, 1}}},
      {"[[0, 0, 0], [-1, +2, 3.5]]", Rows{{3, 3}}},
      {"((0, 0, --0), [1e3, 1, 1, 1])", Rows{{3, 4}}},
      {"[]", Rows{std::vector<std::size_t>{}}},
      {"[[]]", Rows{{0}}},
      {"[\n  [0, 0],\n]", Rows{{2}}},
      {"[UP, [1, 1]]", std::nullopt},
      {"np.array([[0, 0]])", std::nullopt},
      {"[[x, 0]]", std::nullopt},
      {"[[0, 0, 0j]]", std::nullopt},
      {"[[True, 0]]", std::nullopt},
      {"[[None, 0]]", std::nullopt},
      {"[['a', 0]]", std::nullopt},
      {"[[~1, 0]]", std::nullopt},
      {"[[not 1, 0]]", std::nullopt},
      {"[*rows]", std::nullopt},
      {"[[*row]]", std::nullopt},
      {"[[[0, 0, 0]]]", std::nullopt},
      {"[[0, 0]", std::nullopt},
      {"{1, 2}", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(points_row_lengths(text), expected) << text;
}

TEST(PointsShape, LiteralIntValue) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"4", 4},        {"-4", -4},          {"--4", 4},          {"+4", std::nullopt},
      {"4.0", std::nullopt}, {"True", std::nullopt}, {"n", std::nullopt},
      {"9223372036854775807", INT64_MAX},   {"9223372036854775808", std::nullopt},
      {"(-1, 4)", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto tree = python::parse_expression(text);
    ASSERT_TRUE(tree) << text;
    EXPECT_EQ(literal_int_value(*tree->expression()), expected) << text;
  }
}

}  // namespace
}  // namespace vesk::rules::rendering
