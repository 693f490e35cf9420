// Symbol lookups and the name index on small hand-made profiles.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "knowledge/profile.hpp"

namespace {

using namespace vesk::knowledge;

SymbolEntry entry(SymbolKind kind, std::vector<std::string> bases = {}) {
  SymbolEntry e;
  e.kind = kind;
  e.bases = std::move(bases);
  return e;
}

std::string found(const std::optional<SymbolMatch>& match) {
  return match ? match->name : std::string("<none>");
}

TEST(Lookup, CycleInBasesTerminates) {
  KnowledgeProfile p;
  p.symbols["m.A"] = entry(SymbolKind::Vmobject, {"m.B"});
  p.symbols["m.B"] = entry(SymbolKind::Vmobject, {"m.A", "m.B"});
  EXPECT_EQ(found(p.resolve_symbol("m.A.shift")), "<none>");
  EXPECT_EQ(found(p.find_symbol("m.A.shift")), "<none>");

  p.symbols["m.B.shift"] = entry(SymbolKind::Method);
  EXPECT_EQ(found(p.resolve_symbol("m.A.shift")), "m.B.shift");
  EXPECT_EQ(found(p.find_symbol("m.A.shift")), "m.B.shift");
}

TEST(Lookup, UncuratedBaseStopsOnlyResolveSymbol) {
  // A's bases: uncurated U first, then curated C which has the member.
  KnowledgeProfile p;
  p.symbols["m.A"] = entry(SymbolKind::Mobject, {"m.U", "m.C"});
  p.symbols["m.C"] = entry(SymbolKind::Mobject);
  p.symbols["m.C.add"] = entry(SymbolKind::Method);
  EXPECT_EQ(found(p.resolve_symbol("m.A.add")), "<none>");
  EXPECT_EQ(found(p.find_symbol("m.A.add")), "m.C.add");
  // The uncurated class's own candidate is still tried by find_symbol.
  p.symbols["m.U.add"] = entry(SymbolKind::Method);
  EXPECT_EQ(found(p.find_symbol("m.A.add")), "m.U.add");
  EXPECT_EQ(found(p.resolve_symbol("m.A.add")), "<none>");
}

// The order the walk visits, "?" marking a class without an entry, on hierarchies given as
// "Class:Base,Base" entries.
std::string mro_of(std::vector<std::string> classes, std::string_view start) {
  KnowledgeProfile p;
  for (const std::string& text : classes) {
    const auto colon = text.find(':');
    std::vector<std::string> bases;
    for (std::size_t at = colon + 1; at < text.size();) {
      const auto comma = std::min(text.find(',', at), text.size());
      bases.push_back(text.substr(at, comma - at));
      at = comma + 1;
    }
    p.symbols[text.substr(0, colon)] = entry(SymbolKind::Mobject, bases);
  }
  std::string order;
  walk_mro(
      start, [&](std::string_view name) { return p.symbol(name); },
      [&](std::string_view name, const SymbolEntry* e) {
        order.append(order.empty() ? "" : " ").append(name).append(e ? "" : "?");
        return false;
      });
  return order;
}

TEST(Lookup, MethodResolutionOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> classes;
    const char* order;
  };
  const Case cases[] = {
      {"single inheritance", {"A:B", "B:C", "C:"}, "A B C"},
      // Manim's ArrowTriangleTip(ArrowTip, Triangle): both paths meet at VMobject, which comes
      // after every class on either path.
      {"diamond",
       {"A:Arrow,Tri", "Arrow:VM", "Tri:Poly", "Poly:VM", "VM:M", "M:"},
       "A Arrow Tri Poly VM M"},
      {"depth before the next base", {"A:B,C", "B:D", "C:", "D:"}, "A B D C"},
      // U's own bases may hold back C and D: it comes as soon as nothing known keeps it back.
      {"unknown base", {"A:B,U", "B:C", "C:D", "D:"}, "A B U? C D"},
      {"unknown first base", {"A:U,B", "B:"}, "A U? B"},
      {"order C3 rejects", {"A:C,B", "B:C", "C:"}, "A"},
      {"cycle", {"A:B", "B:A,C", "C:"}, "A B"},
  };
  for (const Case& c : cases) EXPECT_EQ(mro_of(c.classes, "A"), c.order) << c.what;
  EXPECT_EQ(mro_of({"A:B", "B:A"}, "A"), "A B");
  EXPECT_EQ(mro_of({}, "X"), "X?");
}

TEST(Lookup, MemberFoundInMethodResolutionOrder) {
  // A -> (B, C); B -> D; C and D both have the member: Python finds D's, since D comes before C.
  KnowledgeProfile p;
  p.symbols["m.A"] = entry(SymbolKind::Mobject, {"m.B", "m.C"});
  p.symbols["m.B"] = entry(SymbolKind::Mobject, {"m.D"});
  p.symbols["m.C"] = entry(SymbolKind::Mobject);
  p.symbols["m.D"] = entry(SymbolKind::Mobject);
  p.symbols["m.C.f"] = entry(SymbolKind::Method);
  p.symbols["m.D.f"] = entry(SymbolKind::Method);
  EXPECT_EQ(found(p.resolve_symbol("m.A.f")), "m.D.f");
  EXPECT_EQ(found(p.find_symbol("m.A.f")), "m.D.f");
  // B and D shared with C: D waits for C, which derives from it.
  p.symbols["m.C"] = entry(SymbolKind::Mobject, {"m.D"});
  EXPECT_EQ(found(p.resolve_symbol("m.A.f")), "m.C.f");
  EXPECT_EQ(found(p.find_symbol("m.A.f")), "m.C.f");
}

TEST(Lookup, ResolveSymbolGivesUpBeyondSixtyFourClasses) {
  // A chain c0 -> c1 -> ... ; the member sits on the last class.
  auto chain = [](int length) {
    KnowledgeProfile p;
    for (int i = 0; i < length; ++i) {
      std::vector<std::string> bases;
      if (i + 1 < length) bases.push_back(fmt::format("m.c{}", i + 1));
      p.symbols[fmt::format("m.c{}", i)] = entry(SymbolKind::Mobject, bases);
    }
    p.symbols[fmt::format("m.c{}.f", length - 1)] = entry(SymbolKind::Method);
    return p;
  };
  KnowledgeProfile at_cap = chain(64);
  EXPECT_EQ(found(at_cap.resolve_symbol("m.c0.f")), "m.c63.f");
  KnowledgeProfile over_cap = chain(65);
  EXPECT_EQ(found(over_cap.resolve_symbol("m.c0.f")), "<none>");
  EXPECT_EQ(found(over_cap.find_symbol("m.c0.f")), "m.c64.f");
}

TEST(Lookup, NamesWithoutAnswer) {
  KnowledgeProfile p;
  p.symbols["m.Scene"] = entry(SymbolKind::Scene);
  p.symbols["m.Scene.play"] = entry(SymbolKind::Method);
  for (const char* name : {"play", "", "proj.MyScene.play", "m.Scene.nope", "."}) {
    EXPECT_EQ(found(p.resolve_symbol(name)), "<none>") << name;
    EXPECT_EQ(found(p.find_symbol(name)), "<none>") << name;
  }
  EXPECT_EQ(p.resolve_symbol("m.Scene.play")->entry, &p.symbols.at("m.Scene.play"));
}

TEST(Lookup, LookupExport) {
  KnowledgeProfile p;
  p.symbols["m.c.RIGHT"] = entry(SymbolKind::Constant);
  p.exports["RIGHT"] = "m.c.RIGHT";
  p.exports["GONE"] = "m.c.GONE";
  auto right = p.lookup_export("RIGHT");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->name, "m.c.RIGHT");
  EXPECT_EQ(right->entry->kind, SymbolKind::Constant);
  EXPECT_FALSE(p.lookup_export("GONE"));       // target is not a symbol
  EXPECT_FALSE(p.lookup_export("m.c.RIGHT"));  // not an exported name
}

TEST(NameIndex, SortsClassesByKind) {
  KnowledgeProfile p;
  p.symbols["m.S"] = entry(SymbolKind::Scene);
  p.symbols["m.M"] = entry(SymbolKind::Mobject);
  p.symbols["m.V"] = entry(SymbolKind::Vmobject);
  p.symbols["m.A"] = entry(SymbolKind::Animation);
  p.symbols["m.C"] = entry(SymbolKind::Camera);
  p.symbols["m.M.f"] = entry(SymbolKind::Method);
  p.exports["S"] = "m.S";
  ProfileNameIndex index = p.name_index();
  EXPECT_EQ(index.exports, p.exports);
  EXPECT_EQ(index.scene_classes, (NameSet{"m.S"}));
  EXPECT_EQ(index.mobject_classes, (NameSet{"m.M", "m.V"}));
  EXPECT_EQ(index.animation_classes, (NameSet{"m.A"}));
}

// Each name list covers its enumeration exactly: the last value has the last name.
TEST(Names, EnumerationsHaveOneNameEach) {
  EXPECT_EQ(vesk::util::enum_count<ForkBlocker>, 32u);
  EXPECT_EQ(vesk::util::enum_name(ForkBlocker::CachingEnabled), "caching_enabled");
  EXPECT_EQ(vesk::util::enum_names<ForkBlocker>().back(), "caching_enabled");
  EXPECT_EQ(vesk::util::enum_from_name<ForkBlocker>("Dry_Run"), std::nullopt);
  EXPECT_EQ(vesk::util::enum_from_name<ForkBlocker>("dry-run"), std::nullopt);
  EXPECT_EQ(vesk::util::enum_names<SymbolKind>().back(),
            vesk::util::enum_name(SymbolKind::Constant));
  EXPECT_EQ(vesk::util::enum_from_name<SymbolKind>("Scene"), std::nullopt);
  EXPECT_EQ(vesk::util::enum_from_name<AcceptedTarget>("vmobject"), std::nullopt);
  EXPECT_EQ(vesk::util::enum_names<AcceptedTarget>().back(), "VMobject");
  EXPECT_EQ(vesk::util::enum_from_name<SceneMembershipEffect>("remove_scene_updater"),
            SceneMembershipEffect::RemoveSceneUpdater);
  EXPECT_EQ(vesk::util::enum_names<SceneMembershipEffect>().back(), "remove_scene_updater");
}

}  // namespace
