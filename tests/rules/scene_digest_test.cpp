// Joining scene digests keeps each play call and each scene name at a site once, in the order
// first met, also onto a digest whose lists were filled without appending.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/scene_digest.hpp"

namespace {

using vesk::rules::SceneDigest;
using Kind = vesk::semantic::interpreter::PreparationKind;

SceneDigest scene(std::vector<std::size_t> plays, const std::string& name,
                  SceneDigest::Site site) {
  SceneDigest digest;
  digest.modelled_plays = std::move(plays);
  digest.unprepared[Kind::SaveState][site] = {name};
  digest.flat_scenes.insert(name);
  return digest;
}

TEST(SceneDigest, JoinKeepsFirstMetOrderWithoutRepeats) {
  const SceneDigest::Site shared{0, 4, 9};
  const SceneDigest::Site own{1, 2, 3};
  struct Case {
    const char* what;
    bool filled_directly;
  };
  for (const Case& c : {Case{"appended from empty", false}, Case{"onto a filled digest", true}}) {
    SCOPED_TRACE(c.what);
    SceneDigest joined;
    if (c.filled_directly) {
      joined = scene({7, 3}, "m.A", shared);
    } else {
      joined.append(scene({7, 3}, "m.A", shared));
    }
    joined.append(scene({3, 5, 7}, "m.B", shared));
    joined.append(scene({5, 1}, "m.A", shared));  // a rebound class name
    joined.append(scene({2}, "m.C", own));
    EXPECT_EQ(joined.modelled_plays, (std::vector<std::size_t>{7, 3, 5, 1, 2}));
    const auto& sites = joined.unprepared.at(Kind::SaveState);
    EXPECT_EQ(sites.at(shared), (std::vector<std::string>{"m.A", "m.B"}));
    EXPECT_EQ(sites.at(own), (std::vector<std::string>{"m.C"}));
    EXPECT_EQ(joined.flat_scenes.size(), 3u);
  }
}

}  // namespace
