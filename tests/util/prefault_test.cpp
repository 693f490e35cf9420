#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "util/prefault.hpp"

namespace {

// Prefaulting is advisory: whatever range it is given, partial pages included, the contents
// stay as they were.
TEST(Prefault, KeepsContents) {
  std::string text(3 * 4096 + 123, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
  const std::string before = text;
  vesk::util::prefault(text.data(), text.size());
  vesk::util::prefault(text.data() + 5, 10);
  vesk::util::prefault(text.data() + 100, 0);
  EXPECT_EQ(text, before);

  std::vector<int> empty;
  vesk::util::prefault(empty.data(), 0);
}

}  // namespace
