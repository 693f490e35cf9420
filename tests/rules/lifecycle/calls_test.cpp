/*
 * Checks how a call that produces a play argument is classified, and which texts count as dotted
 * identifiers. The first test analyzes one small Python module, runs animate_access on each
 * recorded call site and looks the answers up by callee text. An answer pairs a kind with a
 * qualified name, and nullopt means the call is left unclassified. The second test needs no
 * project and feeds plain strings to is_dotted_identifier.
 */
#include <gtest/gtest.h>

#include "frontend/queries.hpp"
#include "rules/lifecycle/calls.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
using rules::lifecycle::play_args::animate_access;
using rules::lifecycle::play_args::ArgumentCallKind;
using rules::lifecycle::play_args::is_dotted_identifier;

TEST(PlayArgs, KindOfTheCallThatMadeAnArgument) {
  const auto project = vesk::testing::analyze({{"s.py",
                                                "from manim import *\n"
                                                "class Open(Unknown):\n"
                                                "    def f(self):\n"
                                                "        self.shift(1)\n"
                                                "class Mine(Square):\n"
                                                "    pass\n"
                                                "class Both(Square, Unknown):\n"
                                                "    pass\n"
                                                "class S(Scene):\n"
                                                "    def construct(self):\n"
                                                "        sq = Square()\n"
                                                "        self.play(sq.shift(RIGHT))\n"
                                                "        self.play(sq.animate.shift(RIGHT))\n"
                                                "        self.play(FadeIn(sq))\n"
                                                "        self.play(sq.copy())\n"
                                                "        self.play(Mine(), Both())\n"}});
  const frontend::ProjectQueries queries(project.index, project.names,
                                        &vesk::testing::base_profile());
  const std::string_view text = project.sources.files.at(0).text;
  // Keyed by the callee as written, so a later call with the same text replaces the earlier
  // answer. The repeated self.play entries collapse into one, which is harmless because the
  // callees looked up below each occur once in the module.
  std::map<std::string, std::optional<std::pair<ArgumentCallKind, std::string>>> kinds;
  for (const auto& call : project.names.call_sites) {
    // The callee range is half-open, so end minus start is the length: sq.shift comes out without
    // its parentheses or arguments.
    const std::string callee(
        text.substr(call.callee_range.start, call.callee_range.end - call.callee_range.start));
    kinds[callee] = animate_access(queries, text, call);
  }
  using Result = std::optional<std::pair<ArgumentCallKind, std::string>>;
  // The name is that of the class declaring the method, Mobject, although sq is a Square.
  EXPECT_EQ(kinds.at("sq.shift"),
            Result(std::pair{ArgumentCallKind::FluentMethod,
                             std::string("manim.mobject.mobject.Mobject.shift")}));
  EXPECT_EQ(kinds.at("sq.animate.shift"), std::nullopt);
  EXPECT_EQ(kinds.at("Square"),
            Result(std::pair{ArgumentCallKind::MobjectClass,
                             std::string("manim.mobject.geometry.polygram.Square")}));
  // Checked with ASSERT because the next line dereferences the optional.
  ASSERT_TRUE(kinds.at("FadeIn"));
  EXPECT_EQ(kinds.at("FadeIn")->first, ArgumentCallKind::AnimationClass);
  EXPECT_EQ(kinds.at("sq.copy"), std::nullopt);
  // This call sits in Open, whose only base cannot be resolved, so self is not known to be a
  // mobject.
  EXPECT_EQ(kinds.at("self.shift"), std::nullopt);
  // A project class is known through its ancestry, and only when all of it is known.
  EXPECT_EQ(kinds.at("Mine"),
            Result(std::pair{ArgumentCallKind::MobjectClass, std::string("s.Mine")}));
  EXPECT_EQ(kinds.at("Both"), std::nullopt);
}

TEST(PlayArgs, DottedIdentifiers) {
  // A dot with text on both sides is required, but the parts are not checked as strict Python
  // names: a..b and 1.x pass. Letters outside ASCII are accepted, while the lone byte 0xFF, which
  // is not valid UTF-8, is refused.
  const std::pair<const char*, bool> cases[] = {
      {"self.square", true}, {"square", false},    {".square", false},  {"square.", false},
      {"a..b", true},        {"self.größe", true}, {"self.x-y", false}, {"", false},
      {"1.x", true},         {"self.x y", false},  {"a.\xff", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(is_dotted_identifier(text), expected) << text;
}

}  // namespace
