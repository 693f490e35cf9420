/*
 * Checks the index that answers questions about classes and functions, drawing on a knowledge
 * profile of library symbols and on the Python project being interpreted. Some tests use small
 * hand-made profiles, where each inherited answer can be traced to one entry, and compare them
 * with having no profile at all. Others give a project classes that derive from library animations
 * and check which facts survive subclassing. The last one checks which functions are recorded as
 * definitions.
 */
#include <gtest/gtest.h>

#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk;
using semantic::heap::TriState;
using semantic::interpreter::AnimationClassFacts;
using semantic::interpreter::EffectSelector;
using semantic::summaries::SuspendBehavior;
using vesk::testing::Files;
using vesk::testing::Interpreted;

// Without an effects argument the entry states nothing about effects, which is different from
// stating false: a query then has to look to the bases.
knowledge::SymbolEntry symbol(knowledge::SymbolKind kind, std::vector<std::string> bases = {},
                              std::optional<knowledge::SymbolEffects> effects = std::nullopt) {
  knowledge::SymbolEntry entry;
  entry.kind = kind;
  entry.bases = std::move(bases);
  entry.effects = std::move(effects);
  return entry;
}

// A profile of a few classes: two animation bases that disagree, and a class deriving from
// both, each base defining the method `m`.
const knowledge::KnowledgeProfile& small_profile() {
  // Built once, on first use, and kept until the program ends, so the pointer handed to the
  // interpreter stays valid for the whole test.
  static const knowledge::KnowledgeProfile profile = [] {
    using K = knowledge::SymbolKind;
    knowledge::KnowledgeProfile p;
    // States three effects and leaves the rest unset, among them whether the animation removes its
    // target. The second base states just that it is no introducer, which contradicts this one.
    knowledge::SymbolEffects first;
    first.introducer = true;
    first.requires_target = true;
    first.suspends_updaters = false;
    knowledge::SymbolEffects second;
    second.introducer = false;
    p.symbols.emplace("p.First", symbol(K::Animation, {}, first));
    p.symbols.emplace("p.Second", symbol(K::Animation, {}, second));
    // Carries no effects of its own, so whatever is reported for it must come from its bases, in
    // the order given here.
    p.symbols.emplace("p.Both", symbol(K::Animation, {"p.First", "p.Second"}));
    p.symbols.emplace("p.First.m", symbol(K::Method));
    p.symbols.emplace("p.Second.m", symbol(K::Method));
    p.symbols.emplace("manim.mobject.mobject.Mobject", symbol(K::Mobject));
    p.symbols.emplace("p.Shape", symbol(K::Vmobject, {"manim.mobject.mobject.Mobject"}));
    // A function entry that lists a class as its base; queries follow the base as they would for a
    // class.
    p.symbols.emplace("p.Group", symbol(K::Function, {"p.Shape"}));
    return p;
  }();
  return profile;
}

TEST(CallableIndex, ProfileHierarchyQueries) {
  // Both projects hold the same text and differ just in the profile, so a difference in the
  // answers below comes from the profile.
  const Interpreted with(Files{{"m.py", "x = 1\n"}}, &small_profile());
  const Interpreted without(Files{{"m.py", "x = 1\n"}}, nullptr);
  const auto& index = with.inputs();

  // Python's method resolution order: the first-declared base is searched first.
  EXPECT_EQ(index.resolve_profile_method("p.Both", "m")->first, "p.First.m");
  // There is no entry under p.Both.m, so the member has to be found by way of the bases. A name
  // with an entry, such as p.First, is returned as it is, and one that has neither an entry nor a
  // dot gives no result.
  EXPECT_EQ(index.resolve_profile_symbol("p.Both.m")->first, "p.First.m");
  EXPECT_EQ(index.resolve_profile_symbol("p.First")->first, "p.First");
  EXPECT_FALSE(index.resolve_profile_symbol("nodots"));
  EXPECT_FALSE(index.resolve_profile_method("p.Both", "missing"));

  // With a profile a name inherits from itself even if the profile has no entry for it. Without a
  // profile the answer is false even for equal names.
  EXPECT_TRUE(index.profile_inherits("anything.at.all", "anything.at.all"));
  EXPECT_TRUE(index.profile_inherits("p.Both", "p.First"));
  EXPECT_FALSE(index.profile_inherits("p.First", "p.Both"));
  EXPECT_FALSE(without.inputs().profile_inherits("p.Both", "p.Both"));

  using frontend::is_curated_mobject;
  EXPECT_TRUE(is_curated_mobject(index, "p.Shape", false));
  EXPECT_TRUE(is_curated_mobject(index, "p.Shape", true));
  EXPECT_TRUE(is_curated_mobject(index, "p.Group", false));  // through its bases
  // With the flag set, the root class itself does not count although its subclass p.Shape does.
  // Without a profile and with the flag clear, the root is still recognised by its name, but
  // p.Shape is not, as nothing links it to the root.
  EXPECT_FALSE(is_curated_mobject(index, "manim.mobject.mobject.Mobject", true));
  EXPECT_TRUE(is_curated_mobject(without.inputs(), "manim.mobject.mobject.Mobject", false));
  EXPECT_FALSE(is_curated_mobject(without.inputs(), "p.Shape", false));

  // In method resolution order p.First states introducer true before p.Second is seen.
  EXPECT_EQ(index.inherited_effect("p.Both", EffectSelector::Introducer), TriState::Yes);
  // Neither base says anything about removing, so the answer is Maybe and not No.
  EXPECT_EQ(index.inherited_effect("p.Both", EffectSelector::Remover), TriState::Maybe);
  EXPECT_EQ(without.inputs().inherited_effect("p.First", EffectSelector::Introducer),
            TriState::Maybe);

  // Gathers the same inherited effects into one record. The false suspends_updaters of p.First
  // turns into LeavesUpdatersRunning, and a requirement that no base states is reported as false,
  // because these fields have no third state.
  const AnimationClassFacts both = index.profile_animation_facts("p.Both");
  EXPECT_TRUE(both.requires_target);
  EXPECT_FALSE(both.requires_saved_state);
  EXPECT_EQ(both.introducer, TriState::Yes);
  EXPECT_EQ(both.suspend, SuspendBehavior::LeavesUpdatersRunning);
  EXPECT_EQ(without.inputs().profile_animation_facts("p.Both"), AnimationClassFacts{});
}

// A base the profile names without an entry of its own still holds members, and a method
// found on a class is the same whether the class is a profile class or only a name.
TEST(CallableIndex, ProfileMembersUnderBasesWithoutEntries) {
  // p.Ghost appears as a base and as the prefix of a method name but has no entry of its own.
  // Lookups through p.Haunted or p.helper must still reach its member g.
  static const knowledge::KnowledgeProfile profile = [] {
    using K = knowledge::SymbolKind;
    knowledge::KnowledgeProfile p;
    p.symbols.emplace("p.Ghost.g", symbol(K::Method));
    p.symbols.emplace("p.Haunted", symbol(K::Mobject, {"p.Ghost"}));
    p.symbols.emplace("p.Haunted.own", symbol(K::Method));
    p.symbols.emplace("p.helper", symbol(K::Function, {"p.Haunted"}));
    return p;
  }();
  const Interpreted with(Files{{"m.py", "x = 1\n"}}, &profile);
  const auto& index = with.inputs();
  // Owner and member are joined with a dot, so p with Ghost.g finds the same entry as p.Ghost with
  // g. The search through bases does not do this for p.Haunted with Ghost.g, which finds nothing.
  const struct {
    std::string_view owner, member;
    std::optional<std::string> hit;
  } cases[] = {
      {"p.Haunted", "g", "p.Ghost.g"},      {"p.Haunted", "own", "p.Haunted.own"},
      {"p.Ghost", "g", "p.Ghost.g"},        {"p.helper", "g", "p.Ghost.g"},
      {"p", "Ghost.g", "p.Ghost.g"},        {"p.Haunted", "Ghost.g", std::nullopt},
      {"p.Haunted", "gone", std::nullopt},  {"p.Nowhere", "g", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto hit = index.resolve_profile_method(c.owner, c.member);
    // Reduces the hit to its name, so that a miss and a wrong match are compared in the same way.
    EXPECT_EQ(hit ? std::optional<std::string>(hit->first) : std::nullopt, c.hit)
        << c.owner << " " << c.member;
  }
  EXPECT_TRUE(index.profile_inherits("p.Haunted", "p.Ghost"));
  EXPECT_TRUE(index.profile_inherits("p.helper", "p.Ghost"));
  // Inheritance runs one way, from the derived class to its base.
  EXPECT_FALSE(index.profile_inherits("p.Ghost", "p.Haunted"));
}

TEST(CallableIndex, ProjectAnimationFacts) {
  // Each class changes one thing about its relation to a library animation: overriding begin,
  // defining just a constructor, deriving through another project class, mixing two bases, having
  // a base that is a call result, and having no base.
  const Interpreted project(Files{{"anims.py",
                                   "from manim import *\n"
                                   "class Overrides(FadeIn):\n"
                                   "    def begin(self):\n"
                                   "        pass\n"
                                   "class Plain(FadeIn):\n"
                                   "    def __init__(self, m):\n"
                                   "        super().__init__(m)\n"
                                   "class Deeper(Plain):\n"
                                   "    pass\n"
                                   "class Mixed(MoveToTarget, FadeOut):\n"
                                   "    pass\n"
                                   "class Unresolved(make_base()):\n"
                                   "    pass\n"
                                   "class Alone:\n"
                                   "    pass\n"}});
  const auto& index = project.inputs();
  const AnimationClassFacts fade_in =
      index.profile_animation_facts("manim.animation.fading.FadeIn");
  // Pins two facts of FadeIn itself first, so the comparisons with fade_in below have a known
  // reference.
  EXPECT_EQ(fade_in.introducer, TriState::Yes);
  EXPECT_EQ(fade_in.suspend, SuspendBehavior::SuspendsLiveTargets);

  // Overriding begin discards what is known about FadeIn and leaves the default facts, while a
  // constructor of its own, as in Plain, keeps them, also one level further down in Deeper.
  EXPECT_EQ(index.project_animation_facts("anims.Overrides"), AnimationClassFacts{});
  EXPECT_EQ(index.project_animation_facts("anims.Plain"), fade_in);
  EXPECT_EQ(index.project_animation_facts("anims.Deeper"), fade_in);
  // Facts from two library bases are combined here. A requirement of either base holds, and a
  // disagreement such as the one on remover becomes Maybe, unlike in the profile query above,
  // where the first base that states an effect decides.
  const AnimationClassFacts mixed = index.project_animation_facts("anims.Mixed");
  EXPECT_TRUE(mixed.requires_target);
  EXPECT_EQ(mixed.introducer, TriState::No);
  EXPECT_EQ(mixed.remover, TriState::Maybe);  // FadeOut removes, MoveToTarget does not
  EXPECT_EQ(mixed.suspend, SuspendBehavior::SuspendsLiveTargets);
  // The base is the result of a call, so no class can be looked up for it and the defaults apply.
  EXPECT_EQ(index.project_animation_facts("anims.Unresolved"), AnimationClassFacts{});
  EXPECT_EQ(index.project_animation_facts("anims.Alone"), AnimationClassFacts{});
}

TEST(CallableIndex, Definitions) {
  const Interpreted project(Files{{"m.py",
                                   "def helper(a, b=1):\n"
                                   "    return a\n"
                                   "class S:\n"
                                   "    def construct(self):\n"
                                   "        helper(1)\n"
                                   "    async def later(self):\n"
                                   "        pass\n"
                                   "async def top():\n"
                                   "    pass\n"
                                   "if True:\n"
                                   "    def hidden():\n"
                                   "        pass\n"}});
  const auto& defs = project.definitions();
  std::vector<std::string> names;
  for (const auto& [name, definition] : defs) names.push_back(name);
  // Methods are listed, the async one included, but neither the async function at module level nor
  // the function inside the if block is. Names come in sorted order, not source order: the capital
  // S precedes the h of helper, although helper is written first.
  EXPECT_EQ(names, (std::vector<std::string>{"m.S.construct", "m.S.later", "m.helper"}));
  EXPECT_EQ(defs.at("m.S.construct").class_name, "m.S");
  EXPECT_EQ(defs.at("m.helper").class_name, std::nullopt);
  // The site covers the whole definition with its body and stops before the final line break.
  EXPECT_EQ(project.text(defs.at("m.helper").site), "def helper(a, b=1):\n    return a");
}

}  // namespace
