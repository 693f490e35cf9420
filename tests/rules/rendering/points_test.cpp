/*
 * Checks points_row_lengths on literal source texts: a list or tuple of rows of plain numbers
 * gives the length of each row, and the other texts tried here give nullopt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules/rendering/points.hpp"

namespace vesk::rules::rendering {
namespace {

using Rows = std::optional<std::vector<std::size_t>>;

TEST(PointsShape, RowLengths) {
  // An empty outer list gives an empty vector and `[[]]` gives one row of length 0; neither is
  // nullopt. Rows need not agree, so `[[0, 0, 0], [1]]` gives {3, 1}.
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

}  // namespace
}  // namespace vesk::rules::rendering
