/*
 * Checks the sentence that tells where the first moving object enters the display list and how
 * much is rasterized after it. Each case fills a DisplaySplit by hand and compares the optional
 * text from display_list_text. Bounds that are open on the side the sentence needs, or values that
 * are not whole, must give no text at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules/performance/display_order.hpp"

namespace vesk::rules::performance::display_order {
namespace {

using semantic::heap::DisplayEntry;
using semantic::heap::DisplayList;
using semantic::heap::DisplaySplit;
using semantic::heap::Num;

struct TextCase {
  std::uint64_t length;
  std::optional<Num> first;
  Num later;
  std::optional<std::string> text;
};

TEST(DisplayListText, PlacesTheFirstMover) {
  const std::string every = " later family members may be rasterized for every frame of this play.";
  // Indexes are zero-based and printed positions one-based: first index 0 of 10 reads 1/10, and
  // the interval 2 to 4 reads between 3 and 5. An open upper end still reads as "3 or later".
  const TextCase cases[] = {
      {0, std::nullopt, Num::exact_int(0), "the effective display list is empty for this play"},
      {4, std::nullopt, Num::exact_int(0),
       "no moving family member: the static base is rasterized once for this play"},
      {10, Num::exact_int(0), Num::exact_int(9),
       "enters Cairo's effective z-ordered display list at position 1/10. Approximately 9" + every},
      {7, Num::interval(2, 4), Num::exact_int(5),
       "enters Cairo's effective z-ordered display list at position between 3 and 5 of 7. "
       "Approximately 5" + every},
      {7, Num::interval(2, std::nullopt), Num::interval(1, 4),
       "enters Cairo's effective z-ordered display list at position 3 or later of 7. Between 1 "
       "and 4" + every},
      // Nothing is made up from a count that is not placed.
      {7, Num::interval(std::nullopt, 4), Num::exact_int(5), std::nullopt},
      {7, Num::exact_float(2.5), Num::exact_int(5), std::nullopt},
      {7, Num::exact_int(2), Num::interval(1, std::nullopt), std::nullopt},
      {7, Num::exact_int(2), Num::unknown(), std::nullopt},
  };
  // The list holds no entries even where the length is 7 or 10, so the numbers in the text must
  // come from the split.
  const DisplayList list{std::vector<DisplayEntry>{}};
  for (const TextCase& c : cases) {
    DisplaySplit split;
    split.display_len = c.length;
    split.first_moving_index = c.first;
    split.suffix_len = c.later;
    EXPECT_EQ(display_list_text(list, split), c.text) << c.length;
  }
  // A list that holds a reason instead of entries gives no text, even though a zero length alone
  // would read as empty.
  const DisplayList unknown{semantic::heap::RenderOrderReason{}};
  EXPECT_EQ(display_list_text(unknown, DisplaySplit{}), std::nullopt);
}

}  // namespace
}  // namespace vesk::rules::performance::display_order
