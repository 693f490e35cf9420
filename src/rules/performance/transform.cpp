/*
 * Finds the Transform-family animations that certainly run in a scene, prices their begin step,
 * and counts the glyphs that string literals prove for text objects. transform_plays filters one
 * scene's plays into owning records and asks literal_glyph_count about their text sides.
 * transform_begins takes the lists of several scenes, keeps the first record for each animation
 * site and adds its cost; begin_facts writes such a record, with the bounds its caller passes, as
 * JSON. The counters work on decoded code points, with a scanner for TeX source and a simpler loop
 * for plain and markup text. Whatever can't be proven is dropped.
 */
#include "rules/performance/transform.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::performance::transform {

namespace {

using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::summaries::KindSet;
using semantic::summaries::PlayKind;

// Matched by exact string in is_transform_name, so a subclass known under its own name isn't taken
// for one of these.
constexpr std::string_view kTransformClasses[] = {
    knowledge::api::kTransform,
    knowledge::api::kReplacementTransform,
    knowledge::api::kTransformMatchingAbstractBase,
    knowledge::api::kTransformMatchingShapes,
    knowledge::api::kTransformMatchingTex,
};

// How a class reads its string literals, which changes the count: &lt; gives 4 as Plain but 1 as
// Markup, and x^2 gives 3 as Plain but 2 as Tex.
enum class Counter : std::uint8_t { Plain, Markup, Tex };

struct TextClass {
  std::string_view name;
  Counter counter;
};
constexpr TextClass kTextClasses[] = {
    {knowledge::api::kText, Counter::Plain},  {knowledge::api::kMarkupText, Counter::Markup},
    {knowledge::api::kMathTex, Counter::Tex}, {knowledge::api::kSingleStringMathTex, Counter::Tex},
    {knowledge::api::kTex, Counter::Tex},
};

// The result points into the constant table, so it stays valid for the whole run; null means the
// name isn't a text class.
const TextClass* text_class(std::string_view name) {
  for (const TextClass& c : kTextClasses) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// True only when every possible class name passes. The empty check matters because std::all_of
// holds on an empty range, which would turn a kind without names into a proof.
bool all_of_known(const KindSet& kind, auto&& pred) {
  return kind.is_known() && !kind.names().empty() &&
         std::all_of(kind.names().begin(), kind.names().end(), pred);
}

bool is_transform_name(const std::string& name) {
  return std::find(std::begin(kTransformClasses), std::end(kTransformClasses), name) !=
         std::end(kTransformClasses);
}

// The object's class names in the scene's final heap, when known and not empty.
const KindSet* known_kind(const SceneAnalysis& scene, const ObjectId& object) {
  const semantic::heap::ObjectState* state = scene.final_heap.get(object);
  if (state == nullptr || !state->kind.is_known() || state->kind.names().empty()) return nullptr;
  return &state->kind;
}

util::json::Value kind_json(const KindSet& kind) {
  util::json::Array names;
  for (const std::string& name : kind.names()) names.emplace_back(name);
  return names;
}

std::uint64_t count_with(Counter counter, std::string_view text) {
  switch (counter) {
    case Counter::Plain:
      return count_plain_glyphs(text);
    case Counter::Markup:
      return count_markup_glyphs(text);
    case Counter::Tex:
      return count_tex_glyphs(text);
  }
  // The switch covers each enumerator, so this is reached only by a value outside the enum; zero
  // proves no glyphs.
  return 0;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text's scalar values, decoded once.
std::u32string scalars(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    // Stepping by the decoded length makes one element per code point, so a two-byte é later
    // counts as one glyph and not two.
    const util::Decoded d = util::decode_utf8(text, i);
    out.push_back(d.value);
    i += d.length;
  }
  return out;
}

}  // namespace

namespace {

// Whether the object is, in the scene's final heap, certainly of the text classes.
bool is_text_object(const SceneAnalysis& scene, const ObjectId& object) {
  const KindSet* kind = known_kind(scene, object);
  return kind != nullptr && all_of_known(*kind, [](const std::string& name) {
           return text_class(name) != nullptr;
         });
}

}  // namespace

std::vector<TransformPlay> transform_plays(const frontend::ProjectQueries& queries,
                                           const SceneAnalysis& scene, bool text) {
  std::vector<TransformPlay> out;
  if (!scene.scene_methods_known) return out;
  const auto name = std::make_shared<const std::string>(scene.class_name);
  // Keyed by the list of class names, so that sides of the same kind share one JSON value within
  // this scene's records.
  std::map<std::vector<std::string>, std::shared_ptr<const util::json::Value>> kinds;
  const auto kind_of = [&](const ObjectId& object) -> std::shared_ptr<const util::json::Value> {
    const KindSet* kind = known_kind(scene, object);
    if (kind == nullptr) return nullptr;
    auto& shared = kinds[kind->names()];
    if (!shared) shared = std::make_shared<const util::json::Value>(kind_json(*kind));
    return shared;
  };
  for (const PlayRecord& play : scene.plays) {
    if (play.certainty != Presence::Present) continue;
    for (const PlayAnimation& animation : play.animations) {
      // A possible animation, or one whose state wasn't modelled, is passed over: the records
      // stand for certain Transforms.
      if (animation.is_animation != TriState::Yes || !animation.state) continue;
      if (!all_of_known(animation.state->kind, is_transform_name)) continue;
      // The size check must come before the dereference of begin() below, and it leaves exactly
      // one source to pair with the replacement target.
      if (!animation.replacement_target || animation.state->targets.size() != 1) continue;
      const ObjectId& source = *animation.state->targets.begin();
      const ObjectId& target = *animation.replacement_target;
      const bool source_text = is_text_object(scene, source);
      const bool target_text = is_text_object(scene, target);
      // One text side is enough to make a text Transform. Calls with text true and with text false
      // therefore split the same animations into two lists without overlap.
      if ((source_text || target_text) != text) continue;
      TransformPlay entry{.site = animation.site,
                          .play = play.site,
                          .scene = name,
                          .source = source,
                          .target = target,
                          .source_text = source_text,
                          .target_text = target_text,
                          .source_kind = kind_of(source),
                          .target_kind = kind_of(target),
                          .literal_glyphs = std::nullopt};
      // Only a text side has a glyph count: most Transforms need no look at their calls.
      for (const auto& [side, is_text] : {std::pair{&source, entry.source_text},
                                          std::pair{&target, entry.target_text}}) {
        if (!is_text) continue;
        if (const auto count = literal_glyph_count(queries, scene, *side)) {
          // Keeps the larger side: with 2 glyphs proven for the source and 4 for the target the
          // entry holds 4. If just one side gives a count, that count stands.
          entry.literal_glyphs = std::max(entry.literal_glyphs.value_or(0), *count);
        }
      }
      out.push_back(std::move(entry));
    }
  }
  out.shrink_to_fit();
  return out;
}

// The result holds pointers into the vectors of parts, so those vectors must outlive it and must
// not be changed while it is in use.
std::vector<TransformBegin> transform_begins(
    const cost::CostFacts& facts, std::span<const std::vector<TransformPlay>* const> parts) {
  std::vector<TransformBegin> out;
  std::set<std::tuple<source::FileId, std::uint32_t, std::uint32_t>> seen;
  for (const std::vector<TransformPlay>* part : parts) {
    for (const TransformPlay& played : *part) {
      const auto& site = played.site;
      // A site is identified by its file and source range. A loop or a second scene reaching the
      // same source range adds nothing, and the order of parts decides which play represents it.
      if (!seen.emplace(site.file, site.start, site.end).second) continue;
      out.push_back({&played, cost::transform_cost(facts, *played.scene, played.play, played.source,
                                                   played.target)});
    }
  }
  return out;
}

util::json::Object begin_facts(const TransformPlay& play, const Num& family,
                               const Num& curve_insertion, bool with_gates) {
  util::json::Object out;
  out.insert_or_assign("scene", *play.scene);
  if (play.source_kind) out.insert_or_assign("source_kind", *play.source_kind);
  if (play.target_kind) out.insert_or_assign("target_kind", *play.target_kind);
  // A bound that has no JSON form leaves its member out instead of writing null, so readers must
  // accept that family_size or curve_insertion is missing.
  if (util::json::Value v = cost::bound_json(family); !v.is_null()) {
    out.insert_or_assign("family_size", std::move(v));
  }
  if (util::json::Value v = cost::bound_json(curve_insertion); !v.is_null()) {
    out.insert_or_assign("curve_insertion", std::move(v));
  }
  if (with_gates) {
    util::json::Array gates;
    gates.push_back(cost::gates::kTransformFamily.evidence(family));
    gates.push_back(cost::gates::kTransformCurveInsertion.evidence(curve_insertion));
    out.insert_or_assign("gates", std::move(gates));
  }
  return out;
}

// Turns each possible class of the object into a counter, runs every counter over the literals of
// the constructing call, and returns the smallest sum, which holds whichever class the object
// turns out to have.
std::optional<std::uint64_t> literal_glyph_count(const frontend::ProjectQueries& queries,
                                                 const SceneAnalysis& scene,
                                                 const ObjectId& object) {
  const KindSet* kind = known_kind(scene, object);
  if (kind == nullptr) return std::nullopt;
  std::vector<Counter> counters;
  for (const std::string& name : kind->names()) {
    const TextClass* c = text_class(name);
    // One possible class outside the text table voids the proof, since nothing is known of how it
    // would render its arguments.
    if (c == nullptr) return std::nullopt;
    counters.push_back(c->counter);
  }
  const frontend::names::CallSite* call =
      semantic::interpreter::modelled_call(queries, object.site);
  if (call == nullptr) return std::nullopt;
  std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();
  for (const Counter counter : counters) {
    std::uint64_t sum = 0;
    for (const frontend::names::CallArgument& argument : call->arguments) {
      // Skipped arguments add zero, which can only lower the sum, so the result remains a lower
      // bound. For a call with "ab", a variable and "c", the plain sum is 3.
      if (argument.keyword || !argument.literal) continue;
      const frontend::names::LiteralValue& literal = *argument.literal;
      // An f-string's value is not its text; bytes are no text content.
      if (literal.kind != frontend::names::LiteralValue::Kind::Str || literal.formatted ||
          literal.bytes) {
        continue;
      }
      sum += count_with(counter, literal.text);
    }
    fewest = std::min(fewest, sum);
  }
  // A sum of zero proves nothing and is reported as none. Without counters the loop would leave
  // fewest at the largest integer, which must not escape as a count.
  if (fewest == 0 || counters.empty()) return std::nullopt;
  return fewest;
}

namespace {

// Control words whose arguments render nothing: how many braced arguments they take, and
// whether a `*` and optional `[...]` arguments may follow the name.
struct SilentArguments {
  // The control word without its backslash, as after_word receives it.
  std::u32string_view name;
  // Counts only the leading groups to skip. For \textcolor{red}{x} it is 1: the colour is passed
  // over and the x is still counted.
  int braced = 0;
  bool star = false;
};
constexpr SilentArguments kSilentArguments[] = {
    {U"addtolength", 2}, {U"color", 1},        {U"colorbox", 1},  {U"definecolor", 3},
    {U"end", 1},         {U"fcolorbox", 2},    {U"hphantom", 1},  {U"hspace", 1, true},
    {U"label", 1},       {U"newcommand", 2, true}, {U"parbox", 1}, {U"phantom", 1},
    {U"raisebox", 1},    {U"renewcommand", 2, true}, {U"resizebox", 2, true},
    {U"rule", 2},        {U"scalebox", 1},     {U"setlength", 2}, {U"textcolor", 1},
    {U"usepackage", 1},  {U"vphantom", 1},     {U"vspace", 1, true},
};

// Environments whose opening takes arguments that render nothing (column specifications,
// widths), by how many.
constexpr std::pair<std::u32string_view, int> kEnvironmentArguments[] = {
    {U"alignat", 1},   {U"alignat*", 1}, {U"alignedat", 1}, {U"array", 1},    {U"minipage", 1},
    {U"multicols", 1}, {U"subarray", 1}, {U"tabular", 1},   {U"tabular*", 2}, {U"tabularx", 2},
};

// Control words followed by a dimension without braces (`\kern 2pt`).
constexpr std::u32string_view kDimensionWords[] = {U"hskip", U"kern", U"mkern", U"mskip",
                                                   U"vskip"};

// A single forward pass over TeX source that counts what renders. The cursor i_ may end up beyond
// the text after an escape or an unclosed option, so each read is preceded by a comparison with
// the size, which new code must keep.
class TexScanner {
 public:
  explicit TexScanner(std::u32string_view s) : s_(s) {}

  void skip_white_space() {
    while (i_ < s_.size() && util::is_white_space(s_[i_])) ++i_;
  }

  // A `{...}` group after optional white space, nested braces included; the text it holds.
  std::u32string_view skip_group() {
    // Without a group the cursor goes back to where it was, white space included, and the caller
    // gets an empty view.
    const std::size_t before = i_;
    skip_white_space();
    if (i_ >= s_.size() || s_[i_] != U'{') {
      i_ = before;
      return {};
    }
    const std::size_t open = ++i_;
    int depth = 1;
    while (i_ < s_.size()) {
      const char32_t c = s_[i_++];
      if (c == U'\\') {
        // Jumps over the escaped character, so that \} or \{ inside a group doesn't alter the
        // depth.
        ++i_;
      } else if (c == U'{') {
        ++depth;
      } else if (c == U'}' && --depth == 0) {
        // The cursor already stands after the closing brace, hence the minus one. For {ab} at 0,
        // open is 1 and i_ is 4, which gives length 2.
        return s_.substr(open, i_ - 1 - open);
      }
    }
    // An unclosed group swallows the rest of the text, so nothing after it is counted.
    return s_.substr(open);
  }

  // Optional `[...]` arguments after optional white space.
  void skip_options() {
    // Repeats for several options in a row, such as [a][b]. Each one ends at the first closing
    // bracket; nested brackets aren't matched.
    for (;;) {
      const std::size_t before = i_;
      skip_white_space();
      if (i_ >= s_.size() || s_[i_] != U'[') {
        i_ = before;
        return;
      }
      while (i_ < s_.size() && s_[i_] != U']') ++i_;
      ++i_;
    }
  }

  // A sign, digits and a unit, as `\kern` reads them.
  void skip_dimension() {
    skip_white_space();
    if (i_ < s_.size() && (s_[i_] == U'-' || s_[i_] == U'+')) ++i_;
    while (i_ < s_.size() && ((s_[i_] >= U'0' && s_[i_] <= U'9') || s_[i_] == U'.')) ++i_;
    skip_white_space();
    while (i_ < s_.size() && is_ascii_letter(s_[i_])) ++i_;
  }

  // After a control word: its arguments that render nothing.
  void after_word(std::u32string_view word) {
    // In \begin{array}{cc}a&b\end{array} the name and the column group are skipped here, a and b
    // count, and \end drops its own name through the table: 2 glyphs.
    if (word == U"begin") {
      const std::u32string_view environment = skip_group();
      skip_options();
      for (const auto& [name, count] : kEnvironmentArguments) {
        if (name != environment) continue;
        for (int k = 0; k < count; ++k) skip_group();
      }
      return;
    }
    if (word == U"left" || word == U"right") {
      // `\left.` opens or closes nothing.
      if (i_ < s_.size() && s_[i_] == U'.') ++i_;
      return;
    }
    for (const std::u32string_view name : kDimensionWords) {
      if (name == word) return skip_dimension();
    }
    // A word found in no table skips nothing, so its groups are scanned as normal text:
    // \frac{a}{b} counts 2.
    for (const SilentArguments& silent : kSilentArguments) {
      if (silent.name != word) continue;
      if (silent.star && i_ < s_.size() && s_[i_] == U'*') ++i_;
      skip_options();
      for (int k = 0; k < silent.braced; ++k) {
        skip_group();
        // Options may also stand between groups, as in \newcommand{\f}[1]{x}, where [1] must go
        // before the second group can be found.
        skip_options();
      }
      return;
    }
  }

  // Starts from the current cursor and doesn't reset it, so a scanner serves for one count.
  std::uint64_t count() {
    std::uint64_t count = 0;
    while (i_ < s_.size()) {
      const char32_t c = s_[i_];
      if (c == U'%') {
        while (i_ < s_.size() && s_[i_] != U'\n') ++i_;
        ++i_;  // the line feed, or past the end
        continue;
      }
      if (c == U'\\') {
        if (i_ + 1 < s_.size() && is_ascii_letter(s_[i_ + 1])) {
          const std::size_t word = ++i_;
          while (i_ < s_.size() && is_ascii_letter(s_[i_])) ++i_;
          after_word(s_.substr(word, i_ - word));
        } else {
          // A control symbol, or a lone backslash at the end; `\\[2pt]` spaces the lines.
          const bool line_break = i_ + 1 < s_.size() && s_[i_ + 1] == U'\\';
          // Taking both characters at once keeps the second from being read on its own: \% doesn't
          // open a comment, and the second backslash of a line break doesn't start a control word.
          i_ += 2;
          if (line_break) skip_options();
        }
        continue;
      }
      ++i_;
      if (util::is_white_space(c)) continue;
      // Only the special characters themselves are dropped, not what they enclose: x^{2} counts x
      // and 2.
      if (std::u32string_view(U"#$&^_{}~").find(c) != std::u32string_view::npos) continue;
      ++count;
    }
    return count;
  }

 private:
  std::u32string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::uint64_t count_tex_glyphs(std::string_view text) {
  // The scanner holds just a view, so the decoded string needs a name that lives through the
  // count.
  const std::u32string s = scalars(text);
  return TexScanner(s).count();
}

std::uint64_t count_text_glyphs(std::string_view text, bool markup) {
  const std::u32string s = scalars(text);
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t c = s[i++];
    if (util::is_white_space(c)) continue;
    if (markup && c == U'<') {
      while (i < s.size() && s[i] != U'>') ++i;
      // Steps over the closing bracket. A tag that isn't closed consumes the remaining text.
      ++i;
      continue;
    }
    // Counted before the entity is skipped, so the ampersand stands for the whole entity: a &lt; b
    // gives 3.
    ++count;
    if (markup && c == U'&') {
      while (i < s.size() && !util::is_white_space(s[i]) && s[i] != U';') ++i;
      ++i;  // the white space or ';' ends the entity and counts nothing
    }
  }
  return count;
}

}  // namespace vesk::rules::performance::transform
