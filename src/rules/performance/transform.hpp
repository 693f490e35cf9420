#pragma once

// What the two Transform rules share: the played Transform-family animations of every scene,
// whether one side is a text object, the evidence of a Transform's begin cost, and the glyph
// counters that bound a text object's family from its literal content.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cost/site_costs.hpp"
#include "semantic/interpreter/state.hpp"
#include "util/json.hpp"

namespace vesk::frontend {
class ProjectQueries;
}

namespace vesk::rules::performance::transform {

using semantic::heap::Num;
using semantic::heap::ObjectId;

// What the Transform rules keep of one played animation that is certainly one of the Transform
// classes with one target and a replacement target: owning, so that its scene may go. The scene's
// name and a side's class names are shared by every play of a scene that has them.
struct TransformPlay {
  semantic::heap::AllocationSite site;       // the animation argument
  semantic::heap::AllocationSite play;       // the play's call
  std::shared_ptr<const std::string> scene;  // the scene's class name
  ObjectId source;                           // the animation's one target
  ObjectId target;                           // its replacement target
  // Whether the side is, in the scene's final heap, certainly of the text classes.
  bool source_text = false;
  bool target_text = false;
  // The side's class names in the final heap, when known and not empty (else null).
  std::shared_ptr<const util::json::Value> source_kind;
  std::shared_ptr<const util::json::Value> target_kind;
  // The larger of the two sides' `literal_glyph_count`s; none when neither proves one.
  std::optional<std::uint64_t> literal_glyphs;
};
// Those of one scene's plays on every path: plays, then arguments in order; only those with a
// text side (`text`) or only those without. A scene whose own methods are not known gives none:
// its `play` may not be Manim's.
std::vector<TransformPlay> transform_plays(const frontend::ProjectQueries& queries,
                                           const semantic::interpreter::SceneAnalysis& scene,
                                           bool text);
// The scenes' plays to report, each animation site once (its first play, scene after scene), with
// what the Transform's begin costs there.
struct TransformBegin {
  const TransformPlay* played = nullptr;
  cost::TransformCost cost;
};
std::vector<TransformBegin> transform_begins(
    const cost::CostFacts& facts, std::span<const std::vector<TransformPlay>* const> parts);
// {"scene", "source_kind", "target_kind", "family_size", "curve_insertion", ["gates"]}
util::json::Object begin_facts(const TransformPlay& play, const Num& family,
                               const Num& curve_insertion, bool with_gates);
// A lower bound of the glyphs a text object renders, from the string literals passed
// positionally to its construction (the call modelled at its site); none when nothing is proven.
std::optional<std::uint64_t> literal_glyph_count(const frontend::ProjectQueries& queries,
                                                 const semantic::interpreter::SceneAnalysis& scene,
                                                 const ObjectId& object);

// Rendered characters of TeX source: no white space, no special characters, no comments, no
// control sequences.
std::uint64_t count_tex_glyphs(std::string_view text);
// Rendered characters of a text: no white space; with markup, no tags, and an entity as one.
std::uint64_t count_text_glyphs(std::string_view text, bool markup);
inline std::uint64_t count_plain_glyphs(std::string_view text) {
  return count_text_glyphs(text, false);
}
inline std::uint64_t count_markup_glyphs(std::string_view text) {
  return count_text_glyphs(text, true);
}

}  // namespace vesk::rules::performance::transform
