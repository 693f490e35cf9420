#include "semantic/heap/display_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk::semantic::heap;
using vesk::testing::Files;
using vesk::testing::Interpreted;
using Code = RenderOrderReason::Code;
using Known = SceneMembership::Known;

ObjectId object(std::uint32_t n, Cardinality cardinality = Cardinality::Singleton) {
  return {{0, n * 10, n * 10 + 5}, {}, cardinality};
}

MemberFacts facts(std::vector<ObjectId> children = {}, Num z = Num::exact_int(0)) {
  MemberFacts out;
  out.z_index = std::move(z);
  out.children = std::move(children);
  return out;
}

// A membership of the given members; every object named in `family` has those facts, every
// other member and child plain facts.
Known membership(std::vector<ObjectId> members, std::map<ObjectId, MemberFacts> family = {}) {
  Known out;
  out.members = std::move(members);
  out.family = std::move(family);
  for (const ObjectId& id : out.members) out.family.try_emplace(id, facts());
  std::vector<ObjectId> children;
  for (const auto& [id, f] : out.family)
    children.insert(children.end(), f.children.begin(), f.children.end());
  for (const ObjectId& id : children) out.family.try_emplace(id, facts());
  return out;
}

std::vector<ObjectId> objects_of(const DisplayList& list) {
  std::vector<ObjectId> out;
  for (const DisplayEntry& e : *list.entries()) out.push_back(e.object);
  return out;
}

DisplayOrigin root(std::uint64_t index, bool foreground = false) {
  return {DisplayOrigin::RootMember{foreground, index}};
}
DisplayOrigin below(ObjectId root, ObjectId parent) {
  return {DisplayOrigin::Descendant{root, parent}};
}

const ObjectId a = object(1), b = object(2), c = object(3), d = object(4), e = object(5),
               g = object(6), h = object(7);

TEST(CairoDisplayList, FamiliesInDrawOrder) {
  // g holds c and d, h holds d and e: d, reached from both, stays only under h, which comes
  // later; a member that is also a child is drawn where its later occurrence is.
  const Known m = membership({a, g, h, e}, {{g, facts({c, d})}, {h, facts({d, e})}});
  const DisplayList list = cairo_display_list(m);
  ASSERT_NE(list.entries(), nullptr) << list.reason()->display_text();
  EXPECT_EQ(*list.entries(), (std::vector<DisplayEntry>{
                                 {Scalar::from_int(0), a, root(0)},
                                 {Scalar::from_int(0), g, root(1)},
                                 {Scalar::from_int(0), c, below(g, g)},
                                 {Scalar::from_int(0), h, root(2)},
                                 {Scalar::from_int(0), d, below(h, h)},
                                 {Scalar::from_int(0), e, root(3)},
                             }));

  // Nested families: parents before children, children in their order, foreground members
  // after everything else.
  Known nested = membership({g, a, b}, {{g, facts({h, e})}, {h, facts({c, d})}});
  nested.family.at(a).foreground = TriState::Yes;
  nested.foreground_members = {a};
  const DisplayList nested_list = cairo_display_list(nested);
  EXPECT_EQ(objects_of(nested_list), (std::vector{g, h, c, d, e, b, a}));
  EXPECT_EQ(nested_list.entries()->back().origin, root(0, true));
  EXPECT_EQ(nested_list.entries()->at(3).origin, below(g, h));
  EXPECT_EQ(nested_list.entries()->at(5).origin, root(2));
}

TEST(CairoDisplayList, SortsByZIndex) {
  struct Case {
    const char* name;
    std::vector<Num> keys;  // of a, b, c, members in that order
    std::vector<ObjectId> expected;
  };
  const std::vector<Case> cases = {
      {"higher drawn later", {Num::exact_int(1), Num::exact_int(0), Num::exact_int(0)}, {b, c, a}},
      {"ties keep add order", {Num::exact_int(2), Num::exact_int(2), Num::exact_int(2)}, {a, b, c}},
      {"Int 1 and Float 1.0 are one key",
       {Num::exact_float(1.0), Num::exact_int(1), Num::exact_float(0.5)},
       {c, a, b}},
      {"negative and fractional",
       {Num::exact_float(-0.5), Num::exact_int(-1), Num::exact_float(0.25)},
       {b, a, c}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Known m = membership(
        {a, b, c},
        {{a, facts({}, k.keys[0])}, {b, facts({}, k.keys[1])}, {c, facts({}, k.keys[2])}});
    EXPECT_EQ(objects_of(cairo_display_list(m)), k.expected);
  }
  // A child with a lower z-index than its parent's siblings moves out of its family.
  const Known family = membership(
      {a, g},
      {{a, facts({}, Num::exact_int(1))}, {g, facts({c})}, {c, facts({}, Num::exact_int(-1))}});
  EXPECT_EQ(objects_of(cairo_display_list(family)), (std::vector{c, g, a}));
}

TEST(CairoDisplayList, LongListsSortLikeInsertion) {
  std::vector<ObjectId> members;
  std::map<ObjectId, MemberFacts> family;
  for (std::uint32_t n = 1; n <= 21; ++n) {
    members.push_back(object(n));
    const std::int64_t key = (n * 7) % 5;
    family.emplace(object(n), facts({}, n % 2 == 0 ? Num::exact_int(key)
                                                   : Num::exact_float(static_cast<double>(key))));
  }
  const DisplayList list = cairo_display_list(membership(members, family));
  ASSERT_EQ(list.entries()->size(), 21U);
  std::vector<DisplayEntry> expected;
  for (std::size_t i = 0; i < members.size(); ++i)
    expected.push_back({family.at(members[i]).z_index.scalar(), members[i], root(i)});
  for (std::size_t i = 1; i < expected.size(); ++i) {
    for (std::size_t j = i; j > 0 && expected[j].key.to_double() < expected[j - 1].key.to_double();
         --j)
      std::swap(expected[j], expected[j - 1]);
  }
  EXPECT_EQ(*list.entries(), expected);
}

TEST(CairoDisplayList, Reasons) {
  const auto with = [](MemberFacts f, auto change) {
    change(f);
    return f;
  };
  const ObjectId many = object(8, Cardinality::Many);
  const ObjectId maybe_many = object(9, Cardinality::MaybeMany);
  struct Case {
    const char* name;
    Known membership;
    Code code;
    std::optional<ObjectId> object;
  };
  Known two_foreground = membership({a, b, c}, {{c, facts({object(12)})}});
  two_foreground.foreground_members = {a, b};
  two_foreground.foreground_order = TriState::Maybe;
  Known without_facts = membership({g, a}, {{g, facts({b})}});
  without_facts.family.erase(b);
  Known root_order = membership({a});
  root_order.members_order = TriState::Maybe;
  const Known foreground_child = membership(
      {g},
      {{g, facts({c})}, {c, with(facts(), [](MemberFacts& f) { f.foreground = TriState::Yes; })}});
  const std::vector<Case> cases = {
      {"inexact root order", root_order, Code::RootOrderInexact, std::nullopt},
      {"two foreground members, before any family", two_foreground, Code::ForegroundOrderInexact,
       std::nullopt},
      {"foreground outside the foreground list", foreground_child, Code::ForegroundOrderInexact,
       std::nullopt},
      {"loop-allocated member", membership({a, many}), Code::LoopAllocatedMember, many},
      {"loop-allocated child", membership({g}, {{g, facts({maybe_many})}}),
       Code::LoopAllocatedMember, maybe_many},
      {"child without facts", without_facts, Code::MemberWithoutFacts, b},
      {"foreground on some paths",
       membership({a, b},
                  {{b, with(facts(), [](MemberFacts& f) { f.foreground = TriState::Maybe; })}}),
       Code::ForegroundOnSomePaths, b},
      {"z-index interval",
       membership({a, g}, {{g, facts({c})}, {c, facts({}, Num::interval(0.0, 1.0))}}),
       Code::ZIndexInexact, c},
      {"z-index symbol", membership({a}, {{a, facts({}, Num::symbol("k"))}}), Code::ZIndexInexact,
       a},
      {"child order inexact",
       membership({g}, {{g, with(facts({a}),
                                 [](MemberFacts& f) { f.children_order = TriState::Maybe; })}}),
       Code::ChildOrderInexact, g},
      {"group holding itself", membership({a, g}, {{g, facts({a, g})}}), Code::FamilyCycle, g},
      {"cycle further down",
       membership({a, b, g}, {{g, facts({h})}, {h, facts({c})}, {c, facts({b, h})}}),
       Code::FamilyCycle, h},
      // The first obstacle in walk order wins.
      {"first obstacle in walk order",
       membership({g, many}, {{g, facts({c, d})}, {c, facts()}, {d, facts({}, Num())}}),
       Code::ZIndexInexact, d},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const DisplayList list = cairo_display_list(k.membership);
    ASSERT_NE(list.reason(), nullptr);
    EXPECT_EQ(list.reason()->code, k.code);
    EXPECT_EQ(list.reason()->object, k.object);
  }
}

TEST(CairoDisplayList, SharedChildrenIsNotACycle) {
  // A diamond and a child shared by a member and its own child.
  const Known m = membership({g}, {{g, facts({h, c, d})}, {h, facts({d})}, {c, facts({d})}});
  const DisplayList list = cairo_display_list(m);
  ASSERT_NE(list.entries(), nullptr) << list.reason()->display_text();
  EXPECT_EQ(objects_of(list), (std::vector{g, h, c, d}));
  EXPECT_EQ(list.entries()->back().origin, below(g, g));
}

TEST(CairoDisplayList, LayersOfGroupsSharingTheirChildren) {
  // 30 layers of two groups, each group holding both groups of the layer below: 2^30 paths
  // reach the two dots at the bottom.
  constexpr std::uint32_t kLayers = 30;
  std::map<ObjectId, MemberFacts> family;
  family.emplace(object(1), facts());
  family.emplace(object(2), facts());
  for (std::uint32_t layer = 1; layer <= kLayers; ++layer) {
    const std::vector below_groups{object(2 * layer - 1), object(2 * layer)};
    family.emplace(object(2 * layer + 1), facts(below_groups));
    family.emplace(object(2 * layer + 2), facts(below_groups));
  }
  const ObjectId top_a = object(2 * kLayers + 1), top_b = object(2 * kLayers + 2);
  const auto start = std::chrono::steady_clock::now();
  const DisplayList list = cairo_display_list(membership({top_a, top_b}, family));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::printf("30 layers of shared groups: %.3f ms\n",
              std::chrono::duration<double, std::milli>(elapsed).count());
  ASSERT_NE(list.entries(), nullptr);
  // Each object once, each layer below the one above it: the last path through the layers
  // runs through the second group of every layer.
  std::vector<ObjectId> expected{top_a, top_b};
  for (std::uint32_t layer = kLayers; layer >= 1; --layer) {
    expected.push_back(object(2 * layer - 1));
    expected.push_back(object(2 * layer));
  }
  EXPECT_EQ(objects_of(list), expected);
  EXPECT_EQ(list.entries()->back().origin, below(top_b, object(4)));
}

// ---- splits

MovingObjects moving(std::vector<std::pair<ObjectId, TriState>> objects,
                     TriState all_moving = TriState::No, bool untargeted = false) {
  return {std::move(objects), untargeted, all_moving};
}

TEST(SplitDisplayList, FirstMovingEntryAndSuffix) {
  const auto with_updaters = [](TriState t) {
    MemberFacts f = facts();
    f.updaters = t;
    return f;
  };
  // Four members a, b, g (holding c), d: display list a, b, g, c, d.
  const Known m = membership({a, b, g, d}, {{g, facts({c})}});
  const Num open_from_zero = Num::interval(0.0, std::nullopt);
  struct Case {
    const char* name;
    Known membership;
    MovingObjects moving;
    std::optional<Num> first;
    Num suffix;
    std::vector<MovingMember> members;
  };
  Known updater_child = m;
  updater_child.family.at(c) = with_updaters(TriState::Maybe);
  // g holds h and c, both holding d: the two walks of d's family give each entry its own answer.
  Known shared = membership({a, g}, {{g, facts({h, c})}, {h, facts({d})}, {c, facts({d})}});
  shared.family.at(d) = with_updaters(TriState::Maybe);
  shared.family.at(c).updaters = TriState::Yes;
  Known foreground = membership({a, b}, {{b, facts()}});
  foreground.family.at(b).foreground = TriState::Yes;
  foreground.foreground_members = {b};
  const std::vector<Case> cases = {
      {"last entry moving",
       m,
       moving({{d, TriState::Yes}}),
       Num::exact_int(4),
       Num::exact_int(0),
       {{d, 4, MovingCause::Animated, TriState::Yes}}},
      {"nothing moves", m, moving({}), std::nullopt, Num::exact_int(0), {}},
      {"moving camera, nothing moving",
       m,
       moving({}, TriState::Maybe),
       open_from_zero,
       Num::interval(0.0, 4.0),
       {}},
      {"untargeted animation",
       m,
       moving({{d, TriState::Yes}}, TriState::No, true),
       Num::interval(0.0, 4.0),
       Num::interval(0.0, 4.0),
       {{d, 4, MovingCause::Animated, TriState::Yes}}},
      {"everything moves", m, moving({}, TriState::Yes), Num::exact_int(0), Num::exact_int(4), {}},
      {"animated group moves its family",
       m,
       moving({{g, TriState::Yes}}),
       Num::exact_int(2),
       Num::exact_int(2),
       {{g, 2, MovingCause::Animated, TriState::Yes},
        {c, 3, MovingCause::Animated, TriState::Yes}}},
      {"maybe before yes",
       m,
       moving({{b, TriState::Maybe}, {d, TriState::Yes}}),
       Num::interval(1.0, 4.0),
       Num::interval(0.0, 3.0),
       {{b, 1, MovingCause::Animated, TriState::Maybe},
        {d, 4, MovingCause::Animated, TriState::Yes}}},
      {"only maybe",
       m,
       moving({{b, TriState::Maybe}, {b, TriState::Maybe}}),
       Num::interval(1.0, std::nullopt),
       Num::interval(0.0, 3.0),
       {{b, 1, MovingCause::Animated, TriState::Maybe}}},
      {"a child's updaters move its parent",
       updater_child,
       moving({}),
       Num::interval(2.0, std::nullopt),
       Num::interval(0.0, 2.0),
       {{g, 2, MovingCause::UpdaterBearing, TriState::Maybe},
        {c, 3, MovingCause::UpdaterBearing, TriState::Maybe}}},
      {"shared families carry their own updaters",
       shared,
       moving({}),
       Num::exact_int(1),
       Num::exact_int(3),
       {{g, 1, MovingCause::UpdaterBearing, TriState::Yes},
        {h, 2, MovingCause::UpdaterBearing, TriState::Maybe},
        {c, 3, MovingCause::UpdaterBearing, TriState::Yes},
        {d, 4, MovingCause::UpdaterBearing, TriState::Maybe}}},
      {"a surer target's family wins over a child animated less surely",
       m,
       moving({{c, TriState::Maybe}, {b, TriState::Maybe}, {g, TriState::Yes}}),
       Num::interval(1.0, 2.0),
       Num::interval(2.0, 3.0),
       {{b, 1, MovingCause::Animated, TriState::Maybe},
        {g, 2, MovingCause::Animated, TriState::Yes},
        {c, 3, MovingCause::Animated, TriState::Yes}}},
      {"foreground member",
       foreground,
       moving({{a, TriState::Maybe}}),
       Num::interval(0.0, 1.0),
       Num::interval(0.0, 1.0),
       {{a, 0, MovingCause::Animated, TriState::Maybe},
        {b, 1, MovingCause::Foreground, TriState::Yes}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const DisplayList list = cairo_display_list(k.membership);
    const std::optional<DisplaySplit> split = split_display_list(list, k.membership, k.moving);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->first_moving_index, k.first);
    EXPECT_EQ(split->suffix_len, k.suffix);
    EXPECT_EQ(split->moving_members, k.members);
    EXPECT_EQ(split->display_len, list.entries()->size());
    EXPECT_EQ(split->all_moving, k.moving.all_moving);
  }
}

TEST(SplitDisplayList, NothingToSplit) {
  const Known m = membership({a});
  // An unknown list, an entry without facts.
  EXPECT_FALSE(split_display_list({RenderOrderReason{Code::FamilyCycle, a}}, m, moving({})));
  const DisplayList list = cairo_display_list(m);
  EXPECT_FALSE(split_display_list(list, membership({}), moving({})));
  // An empty list splits into nothing.
  const std::optional<DisplaySplit> empty = split_display_list(
      cairo_display_list(membership({})), membership({}), moving({}, TriState::Maybe));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, (DisplaySplit{Num::exact_int(0), std::nullopt, {}, 0, TriState::Maybe}));
}

// ---- from a recorded run to the split

TEST(DisplayList, FromARecordedPlay) {
  const Interpreted project(Files{{"s.py",
                                   "from manim import *\n"
                                   "class S(Scene):\n"
                                   "    def construct(self):\n"
                                   "        a = Square()\n"
                                   "        b = Circle(z_index=2)\n"
                                   "        c = Dot()\n"
                                   "        g = VGroup(c, Circle(radius=2))\n"
                                   "        self.add(a, b, g)\n"
                                   "        self.play(a.animate.shift(UP))\n"}});
  const auto scene = project.scene("s.S");
  ASSERT_EQ(scene.plays.size(), 1U);
  const SceneMembership m = membership_at_play(scene, scene.plays[0]);
  ASSERT_NE(m.known(), nullptr) << m.reason()->display_text();
  const DisplayList list = cairo_display_list(*m.known());
  ASSERT_NE(list.entries(), nullptr) << list.reason()->display_text();
  std::vector<std::string_view> drawn;
  for (const DisplayEntry& entry : *list.entries())
    drawn.push_back(project.text(entry.object.site));
  EXPECT_EQ(drawn,
            (std::vector<std::string_view>{"Square()", "VGroup(c, Circle(radius=2))", "Dot()",
                                           "Circle(radius=2)", "Circle(z_index=2)"}));
  const auto split = split_display_list(
      list, *m.known(), moving_objects_of_play(scene, scene.plays[0], TriState::No));
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->first_moving_index, Num::exact_int(0));
  EXPECT_EQ(split->suffix_len, Num::exact_int(4));
}

}  // namespace

TEST(DisplayList, GeneratedSceneOfSharedLayers) {
  std::string source =
      "from manim import *\n"
      "class S(Scene):\n"
      "    def construct(self):\n"
      "        a0 = Dot()\n"
      "        b0 = Circle()\n";
  constexpr int kLayers = 30;
  for (int layer = 1; layer <= kLayers; ++layer) {
    const std::string below = std::to_string(layer - 1);
    for (const char* name : {"a", "b"})
      source += "        " + std::string(name) + std::to_string(layer) + " = VGroup(a" + below +
                ", b" + below + ")\n";
  }
  const std::string top = std::to_string(kLayers);
  source +=
      "        self.add(a" + top + ", b" + top + ")\n        self.play(b0.animate.shift(UP))\n";
  const Interpreted project(Files{{"s.py", source}});
  const auto scene = project.scene("s.S");
  ASSERT_EQ(scene.plays.size(), 1U);
  const auto start = std::chrono::steady_clock::now();
  const SceneMembership m = membership_at_play(scene, scene.plays[0]);
  ASSERT_NE(m.known(), nullptr) << m.reason()->display_text();
  const DisplayList list = cairo_display_list(*m.known());
  ASSERT_NE(list.entries(), nullptr) << list.reason()->display_text();
  const auto split = split_display_list(
      list, *m.known(), moving_objects_of_play(scene, scene.plays[0], TriState::No));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::printf("generated scene of 30 shared layers: %.3f ms\n",
              std::chrono::duration<double, std::milli>(elapsed).count());
  EXPECT_EQ(list.entries()->size(), 2U * kLayers + 2);
  EXPECT_EQ(project.text(list.entries()->back().object.site), "Circle()");
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->first_moving_index, Num::exact_int(2 * kLayers + 1));
}

namespace {

// The outline of a play from its split built alone: what the movers' list tells.
PlayDisplays::Outline outline_of(const DisplayList& list, const SceneMembership::Known& known,
                                 std::optional<DisplaySplit> split) {
  PlayDisplays::Outline out;
  if (!split) return out;
  for (const MovingMember& mover : split->moving_members) {
    if (mover.cause == MovingCause::Animated) out.animated.push_back(mover.object);
  }
  std::sort(out.animated.begin(), out.animated.end());
  out.animated.erase(std::unique(out.animated.begin(), out.animated.end()), out.animated.end());
  const auto& first = split->first_moving_index;
  if (first && first->is_exact() && first->scalar().is_int() && first->scalar().int_value() >= 0) {
    const auto f = static_cast<std::uint64_t>(first->scalar().int_value());
    std::set<ObjectId> family;
    std::vector<ObjectId> stack;
    for (const MovingMember& mover : split->moving_members) {
      if (mover.index == f && !out.first_cause) out.first_cause = mover.cause;
      stack.push_back(mover.object);
    }
    while (!stack.empty()) {
      const ObjectId id = stack.back();
      stack.pop_back();
      if (!family.insert(id).second) continue;
      const auto& children = known.family.at(id).children;
      stack.insert(stack.end(), children.begin(), children.end());
    }
    const auto& entries = *list.entries();
    for (std::size_t j = f + 1; j < entries.size(); ++j)
      out.moving_after_first += family.contains(entries[j].object) ? 1 : 0;
  }
  split->moving_members.clear();
  out.counts = std::move(split);
  return out;
}

void expect_same_outline(const PlayDisplays::Outline& got, const PlayDisplays::Outline& want,
                         const std::string& at) {
  EXPECT_EQ(got.counts, want.counts) << at;
  EXPECT_EQ(got.first_cause, want.first_cause) << at;
  EXPECT_EQ(got.moving_after_first, want.moving_after_first) << at;
  EXPECT_EQ(got.animated, want.animated) << at;
}

// Each play's view, asked in record order, against the membership, list and split built for
// that play alone: plays that drop or append families change the previous list, the rest
// rebuild. So are the outlines, under a still and a moving camera. `removing` gets the plays
// whose membership was derived with members removed, `derived` every record whose membership
// was derived from the last one.
void expect_fresh_views(const std::string& construct,
                        std::vector<std::string>* removing = nullptr,
                        std::vector<std::string>* derived = nullptr) {
  const Interpreted project(Files{{"s.py",
                                   "from manim import *\n"
                                   "class S(Scene):\n"
                                   "    def construct(self):\n" +
                                       construct}});
  const auto scene = project.scene("s.S");
  ASSERT_FALSE(scene.plays.empty());
  PlayDisplays displays(scene);
  PlayDisplays still(scene);
  PlayDisplays moving(scene);
  PlayMemberships memberships(scene);
  for (const auto& play : scene.plays) {
    const std::string at(project.text(play.site));
    const auto change = memberships.current(play).change;
    if (removing != nullptr && change && !change->removed.empty()) removing->push_back(at);
    if (derived != nullptr && change) derived->push_back(at);
    const PlayDisplays::View view = displays.at(play, TriState::No);
    const SceneMembership m = membership_at_play(scene, play);
    ASSERT_EQ(view.membership != nullptr, m.known() != nullptr) << at;
    if (m.known() == nullptr) continue;
    EXPECT_EQ(*view.membership, *m.known()) << at;
    const DisplayList list = cairo_display_list(*m.known());
    ASSERT_NE(view.list, nullptr) << at;
    EXPECT_EQ(*view.list, list) << at;
    EXPECT_EQ(view.split, split_display_list(list, *m.known(),
                                             moving_objects_of_play(scene, play, TriState::No)))
        << at;
    for (const TriState camera : {TriState::No, TriState::Maybe}) {
      const PlayDisplays::Outline got = (camera == TriState::No ? still : moving).outline(play, camera);
      expect_same_outline(
          got,
          outline_of(list, *m.known(),
                     split_display_list(list, *m.known(), moving_objects_of_play(scene, play, camera))),
          at);
    }
  }
}

}  // namespace

TEST(PlayDisplays, AnswersAsSinglePlayLookups) {
  // Appended objects and groups, an updater on a new object and on an old one, a child added
  // to a drawn group, an object drawn below the rest, a re-added member, a wait, a
  // replacement, a foreground member, a loop-allocated member.
  expect_fresh_views(
      "        a = Square()\n"
      "        self.play(FadeIn(a))\n"
      "        g = VGroup(Dot(), Circle())\n"
      "        self.play(FadeIn(g))\n"
      "        u = Dot()\n"
      "        u.add_updater(lambda m: m)\n"
      "        self.play(FadeIn(u), a.animate.shift(UP))\n"
      "        b = Dot()\n"
      "        self.play(FadeIn(b))\n"
      "        a.add_updater(lambda m: m)\n"
      "        c = Dot()\n"
      "        self.play(FadeIn(c))\n"
      "        g.add(Square())\n"
      "        self.play(g.animate.shift(UP))\n"
      "        low = Dot(z_index=-1)\n"
      "        self.play(FadeIn(low))\n"
      "        high = Dot(z_index=3)\n"
      "        self.play(FadeIn(high))\n"
      "        self.add(b)\n"
      "        self.play(b.animate.shift(UP))\n"
      "        self.wait()\n"
      "        t = Circle()\n"
      "        self.play(FadeIn(t))\n"
      "        self.play(ReplacementTransform(t, Square()))\n"
      "        self.play(FadeIn(Dot()))\n"
      "        for k in range(3):\n"
      "            self.play(FadeIn(Dot()))\n"
      "        f = Dot()\n"
      "        self.add_foreground_mobject(f)\n"
      "        self.play(FadeIn(Dot()))\n");
  // A group whose child was drawn before, and a first play with nothing drawn yet.
  expect_fresh_views(
      "        self.play(Wait())\n"
      "        d = Dot()\n"
      "        self.play(FadeIn(d))\n"
      "        self.play(FadeIn(VGroup(d, Square())))\n"
      "        e = Dot()\n"
      "        self.play(FadeIn(e))\n");
  // Groups holding updater-bearing children, shown one after another: the movers' families
  // after the first one, an animated group that also bears updaters, an updater on some paths,
  // one animated object behind the bearers, a removal of a group.
  expect_fresh_views(
      "        U = lambda m, dt: m\n"
      "        s = Square()\n"
      "        self.add(s)\n"
      "        c = Dot()\n"
      "        c.add_updater(U)\n"
      "        g = VGroup(c, Circle(), VGroup(Star(), Dot()))\n"
      "        self.add(g)\n"
      "        self.play(FadeIn(g))\n"
      "        self.wait()\n"
      "        h = VGroup(Dot(), Square())\n"
      "        if self.flag:\n"
      "            h.add_updater(U)\n"
      "        self.add(h)\n"
      "        self.play(s.animate.shift(UP))\n"
      "        self.wait()\n"
      "        k = Dot()\n"
      "        k.add_updater(U)\n"
      "        self.add(k)\n"
      "        self.play(FadeIn(k), h.animate.shift(UP))\n"
      "        self.remove(g)\n"
      "        self.wait()\n"
      "        self.play(FadeIn(Dot()))\n");
}

// Removed members: their families leave the list when nothing kept reaches them; otherwise,
// or when the removal is not certain, the play's list is built again.
TEST(PlayDisplays, RemovalsAnswerAsSinglePlayLookups) {
  const struct {
    const char* construct;
    std::vector<std::string> removing;
  } cases[] = {
      // Faded out, then the next play: the last member goes.
      {"        k = Dot()\n"
       "        self.add(k)\n"
       "        t = Square()\n"
       "        self.play(FadeIn(t))\n"
       "        self.play(FadeOut(t))\n"
       "        k2 = Dot()\n"
       "        self.add(k2)\n"
       "        t2 = Square()\n"
       "        self.play(FadeIn(t2))\n"
       "        self.play(t2.animate.shift(UP))\n",
       {"self.play(FadeIn(t2))"}},
      // A nested group and an updater-bearing member from the front: later members and
      // updater-bearing entries move up.
      {"        a = Dot()\n"
       "        a.add_updater(lambda m: m)\n"
       "        g = VGroup(VGroup(Dot(), Square()), Circle())\n"
       "        b = Square()\n"
       "        b.add_updater(lambda m: m)\n"
       "        c = Circle()\n"
       "        self.play(FadeIn(a), FadeIn(g), FadeIn(b), FadeIn(c))\n"
       "        self.remove(a, g)\n"
       "        self.play(c.animate.shift(UP))\n"
       "        self.remove(c)\n"
       "        self.remove(c)\n"
       "        self.play(FadeIn(Dot()))\n",
       {"self.play(c.animate.shift(UP))", "self.play(FadeIn(Dot()))"}},
      // Removed and added again: it moves to the end.
      {"        a = Dot()\n"
       "        b = Square()\n"
       "        self.play(FadeIn(a), FadeIn(b))\n"
       "        self.remove(a)\n"
       "        self.add(a)\n"
       "        self.play(b.animate.shift(UP))\n",
       {"self.play(b.animate.shift(UP))"}},
      // An object held by two groups: removing one breaks the other up, and it comes back as
      // a new member. A removed group's child that is a member itself comes back too.
      {"        s = Dot()\n"
       "        g1 = VGroup(s)\n"
       "        g2 = VGroup(s)\n"
       "        self.play(FadeIn(g1), FadeIn(g2))\n"
       "        self.remove(g1)\n"
       "        self.play(g2.animate.shift(UP))\n"
       "        d = Dot()\n"
       "        h = VGroup(d)\n"
       "        self.add(d, h)\n"
       "        self.play(FadeIn(Square()))\n"
       "        self.remove(h)\n"
       "        self.play(d.animate.shift(UP))\n",
       {"self.play(g2.animate.shift(UP))", "self.play(d.animate.shift(UP))"}},
      // A removal on some paths only, and one in a loop.
      {"        a = Dot()\n"
       "        b = Square()\n"
       "        self.play(FadeIn(a), FadeIn(b))\n"
       "        if self.flag:\n"
       "            self.remove(a)\n"
       "        self.play(b.animate.shift(UP))\n"
       "        for k in range(3):\n"
       "            x = Dot()\n"
       "            self.play(FadeIn(x))\n"
       "            self.remove(x)\n"
       "        self.play(b.animate.shift(UP))\n",
       {}},
      // A new member drawn below the kept ones after a removal.
      {"        a = Dot()\n"
       "        b = Square()\n"
       "        self.play(FadeIn(a), FadeIn(b))\n"
       "        self.remove(b)\n"
       "        low = Dot(z_index=-1)\n"
       "        self.play(FadeIn(low))\n",
       {"self.play(FadeIn(low))"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.construct);
    std::vector<std::string> removing;
    expect_fresh_views(c.construct, &removing);
    EXPECT_EQ(removing, c.removing);
  }
}

// A wait's membership is derived from the last one as a play's is, and the play after it from
// the wait's, unless an event between them changed a kept member or the wait's trace is not the
// running one.
TEST(PlayDisplays, WaitsAnswerAsSinglePlayLookups) {
  const struct {
    const char* construct;
    std::vector<std::string> derived;
  } cases[] = {
      // Objects given an updater, shown one after another, each waited on.
      {"        U = lambda m, dt: m\n"
       "        d0 = Dot()\n"
       "        d0.add_updater(U)\n"
       "        self.add(d0)\n"
       "        self.play(FadeIn(d0))\n"
       "        self.wait()\n"
       "        d1 = Dot()\n"
       "        d1.add_updater(U)\n"
       "        self.add(d1)\n"
       "        self.play(FadeIn(d1))\n"
       "        self.wait(2)\n"
       "        self.remove(d0)\n"
       "        self.wait()\n"
       "        self.play(d1.animate.shift(UP))\n",
       {"self.wait()", "self.play(FadeIn(d1))", "self.wait(2)", "self.wait()",
        "self.play(d1.animate.shift(UP))"}},
      // An updater given to a kept member before a wait changes its facts: the wait's
      // membership is built again, and the play after it derives from that.
      {"        a = Dot()\n"
       "        self.play(FadeIn(a))\n"
       "        a.add_updater(lambda m, dt: m)\n"
       "        self.wait()\n"
       "        b = Square()\n"
       "        self.play(FadeIn(b))\n",
       {"self.play(FadeIn(b))"}},
      // A registration before the wait written after it, in a helper: the wait's trace is its
      // own, so neither the wait nor the play after it derives.
      {"        a = Dot()\n"
       "        self.play(FadeIn(a))\n"
       "        self.helper(a)\n"
       "        self.wait()\n"
       "        self.play(a.animate.shift(UP))\n"
       "    def helper(self, a):\n"
       "        a.add_updater(lambda m, dt: m)\n",
       {}},
      // In a loop the waits read the heap after it.
      {"        a = Dot()\n"
       "        self.play(FadeIn(a))\n"
       "        for k in range(2):\n"
       "            self.wait()\n"
       "            a.add_updater(lambda m, dt: m)\n"
       "        self.play(a.animate.shift(UP))\n",
       {"self.play(a.animate.shift(UP))"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.construct);
    std::vector<std::string> derived;
    expect_fresh_views(c.construct, nullptr, &derived);
    EXPECT_EQ(derived, c.derived);
  }
}

// Foreground members are derived like the others: appended ones join the foreground list after
// the kept ones, a removed one leaves it; the list itself is built again, since foreground
// families are drawn after all others.
TEST(PlayDisplays, ForegroundMembersAnswerAsSinglePlayLookups) {
  const struct {
    const char* construct;
    std::vector<std::string> derived;
  } cases[] = {
      // Foreground objects with updaters, each played in turn; the second makes the foreground
      // order inexact.
      {"        f0 = Dot()\n"
       "        f0.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
       "        self.add_foreground_mobject(f0)\n"
       "        self.play(f0.animate.shift(UP))\n"
       "        f1 = Dot()\n"
       "        f1.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
       "        self.add_foreground_mobject(f1)\n"
       "        self.play(f1.animate.shift(UP))\n"
       "        f2 = Dot()\n"
       "        self.add_foreground_mobject(f2)\n"
       "        self.play(f2.animate.shift(UP))\n",
       {"self.play(f1.animate.shift(UP))", "self.play(f2.animate.shift(UP))"}},
      // One foreground member among plain ones appended before and after it, then removed.
      {"        a = Dot()\n"
       "        self.play(FadeIn(a))\n"
       "        f = VGroup(Dot(), Square())\n"
       "        self.add_foreground_mobject(f)\n"
       "        self.play(FadeIn(Circle()))\n"
       "        b = Dot()\n"
       "        self.play(FadeIn(b))\n"
       "        self.remove(f)\n"
       "        self.play(b.animate.shift(UP))\n"
       "        self.play(FadeIn(Star()))\n",
       {"self.play(FadeIn(Circle()))", "self.play(FadeIn(b))", "self.play(b.animate.shift(UP))",
        "self.play(FadeIn(Star()))"}},
      // Two foreground members, the first removed: the one left is in a known order again.
      {"        f = Dot()\n"
       "        g = Square()\n"
       "        self.add_foreground_mobjects(f, g)\n"
       "        self.play(FadeIn(Circle()))\n"
       "        self.remove(f)\n"
       "        self.play(g.animate.shift(UP))\n"
       "        self.play(FadeIn(Dot()))\n",
       {"self.play(g.animate.shift(UP))", "self.play(FadeIn(Dot()))"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.construct);
    std::vector<std::string> derived;
    expect_fresh_views(c.construct, nullptr, &derived);
    EXPECT_EQ(derived, c.derived);
  }
}
