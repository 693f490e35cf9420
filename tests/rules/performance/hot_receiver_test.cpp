#include "rules/performance/hot_receiver.hpp"

#include <gtest/gtest.h>

namespace vesk::rules::performance::hot_receiver {
namespace {

using cost::Num;

// The message names the family when its size has a proven lower end, else the points; a bound
// open below, a symbol or an unknown proves nothing.
TEST(HotReceiver, SizePhraseNamesTheFirstProvenSize) {
  struct Case {
    Num family;
    Num points;
    std::string phrase;
  };
  const Case cases[] = {
      {Num::exact_int(41), Num::exact_int(1280), "at least 41 family members"},
      {Num::interval(40, std::nullopt), Num(), "at least 40 family members"},
      {Num::exact_int(10), Num::exact_int(2048), "at least 10 family members"},
      {Num::interval(std::nullopt, 100), Num::exact_int(2048), "at least 2048 points"},
      {Num(), Num::interval(1024.4, std::nullopt), "at least 1024 points"},
      {Num::symbol("frames"), Num(), "a confirmed large size"},
  };
  for (const Case& c : cases) {
    cost::ReceiverCallFact row;
    row.family_size = c.family;
    row.points = c.points;
    EXPECT_EQ(size_phrase(row), c.phrase);
  }
}

}  // namespace
}  // namespace vesk::rules::performance::hot_receiver
