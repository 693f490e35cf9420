// The query layer's remembered profile look-ups answer as the profile does, each its own way.

#include <gtest/gtest.h>

#include <string>

#include "frontend/index/project_index.hpp"
#include "frontend/names/resolution.hpp"
#include "frontend/queries.hpp"
#include "knowledge/profile.hpp"

namespace {

using namespace vesk;
using knowledge::SymbolKind;

std::string found(const std::optional<knowledge::SymbolMatch>& match) {
  return match ? match->name : std::string("<none>");
}

// A name the two look-ups answer differently, asked of both in either order and again: neither
// memo hands out the other's answer or a first answer's copy of the wrong kind.
TEST(ProjectQueries, ResolveAndFindAreRememberedApart) {
  knowledge::KnowledgeProfile profile;
  // A's bases: uncurated U first, then curated C, which has the member.
  profile.symbols["m.A"].kind = SymbolKind::Mobject;
  profile.symbols["m.A"].bases = {"m.U", "m.C"};
  profile.symbols["m.C"].kind = SymbolKind::Mobject;
  profile.symbols["m.C.add"].kind = SymbolKind::Method;
  profile.symbols["m.C.shift"].kind = SymbolKind::Method;
  const frontend::index::ProjectIndex index;
  const frontend::names::NameResolution names;
  const frontend::ProjectQueries queries(index, names, &profile);

  EXPECT_EQ(found(queries.resolve_symbol("m.A.add")), "<none>");
  EXPECT_EQ(found(queries.find_symbol("m.A.add")), "m.C.add");
  EXPECT_EQ(found(queries.find_symbol("m.A.shift")), "m.C.shift");
  EXPECT_EQ(found(queries.resolve_symbol("m.A.shift")), "<none>");
  // Asked again, from a text that does not outlive the question, at the same place.
  const auto& first = queries.find_symbol("m.A.add");
  EXPECT_EQ(&queries.find_symbol(std::string("m.A.") + "add"), &first);
  EXPECT_EQ(found(queries.resolve_symbol(std::string("m.C.") + "add")), "m.C.add");
}

}  // namespace
