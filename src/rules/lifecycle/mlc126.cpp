/*
 * Reports arguments that cannot join a Manim family: values known not to be mobjects, and plain
 * mobjects given to a vectorized container. `membership::family_calls` provides the calls with
 * their family and positional arguments, and `argument_class` classifies each argument by its
 * syntactic kind and resolved classes. Doubt at any step gives `Unknown`, which the check passes
 * over, so a finding rests on a definite classification.
 */
#include <fmt/format.h>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/membership.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC126",
    .title = "Family child is not a Mobject, or not a VMobject in a VGroup",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using membership::ChildClass;
using ArgumentKind = frontend::names::ArgumentValue::Kind;

// What an argument of a family call is known to be; Unknown skips it.
ChildClass argument_class(const RuleContext& context,
                          const frontend::names::CallArgument& argument) {
  const frontend::ProjectQueries& queries = context.queries();
  switch (argument.value.kind) {
    case ArgumentKind::CallResult: {
      const auto& calls = context.queries().calls();
      // The nested call is found by index in the shared call list; an index outside it is treated
      // as unknown instead of being read.
      if (argument.value.call_site >= calls.size()) return ChildClass::Unknown;
      const auto& made = calls[argument.value.call_site];
      if (made.callee.candidates.empty()) return ChildClass::Unknown;
      // Holds the class on which a method is called, if there is one. It stays empty for the
      // callee kinds handled by `default`, which then skip the ancestor test.
      std::optional<std::string_view> receiver;
      switch (made.callee.kind) {
        case frontend::names::CalleeKind::SelfMethod:
          // A `self` call with no recorded enclosing class leaves `receiver` empty and is judged
          // by its candidates alone.
          if (made.enclosing_class) receiver = *made.enclosing_class;
          break;
        case frontend::names::CalleeKind::InstanceMethod:
          receiver = made.callee.receiver_class.view();
          break;
        case frontend::names::CalleeKind::Unresolved: return ChildClass::Unknown;
        default: break;
      }
      if (receiver) {
        const frontend::index::ClassInfo* cls = queries.project_class(*receiver);
        // If a project class has a base that could not be followed, the method may really come
        // from that base, so the candidates do not settle what the call returns. A null `cls`
        // means the class is not a project class, and classification goes on.
        if (cls != nullptr && !cls->ancestors_complete) return ChildClass::Unknown;
      }
      // The candidates of the callee stand for what the call produces: for `VGroup(Square())`, the
      // inner argument is judged by the candidates of `Square`.
      return membership::classify_child_classes(queries, made.callee.candidates);
    }
    case ArgumentKind::Literal:
      // The null test protects the read of `kind`. `None` is deliberately kept apart from other
      // literals and stays unjudged.
      if (!argument.literal ||
          argument.literal->kind == frontend::names::LiteralValue::Kind::None) {
        return ChildClass::Unknown;
      }
      // A remaining literal, such as the `3` in `VGroup(3)`, needs no class lookup.
      return ChildClass::NotMobject;
    case ArgumentKind::NameRef: {
      // A name is judged by the classes its value may be an instance of; with none recorded, it is
      // unknown.
      const auto classes = argument.instance_classes();
      if (classes.empty()) return ChildClass::Unknown;
      return membership::classify_child_classes(queries, classes);
    }
    default: return ChildClass::Unknown;
  }
}

}  // namespace

const RuleMetadata& Mlc126::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  for (const auto& [call, family, positional] : membership::family_calls(context)) {
    for (const auto& argument : positional) {
      const ChildClass child = argument_class(context, argument);
      std::string_view child_kind;
      // The family matters for plain mobjects alone: an `ImageMobject` is reported in `VGroup` but
      // accepted in `Group`. A value that is not a mobject is reported for either, which is why
      // the next branch does not look at the family.
      if (child == ChildClass::PlainMobject && membership::is_vectorized(family)) {
        child_kind = "non-vmobject-in-vectorized-family";
      } else if (child == ChildClass::NotMobject) {
        child_kind = "non-mobject";
      } else {
        continue;
      }
      const source::SourceFile& file = context.sources.file(call.file);
      const std::string_view text = file.slice(argument.range.start, argument.range.end);
      const std::string_view container = membership::family_text(family);
      util::json::Object evidence;
      evidence.insert_or_assign("candidates", candidate_names(call));
      evidence.insert_or_assign("child_kind", child_kind);
      // The key is left out when no classes are known, as for a literal, so a reader of the
      // evidence must not expect it to be present.
      if (const auto classes = argument.instance_classes(); !classes.empty()) {
        util::json::Array names;
        for (const std::string_view name : classes) names.emplace_back(name);
        evidence.insert_or_assign("child_candidates", std::move(names));
      }
      evidence.insert_or_assign("container", container);
      // Selects both the message and the explanation, which keeps the two in step. False here
      // means a plain mobject in a vectorized family, since other outcomes have already continued
      // the loop.
      const bool non_mobject = child == ChildClass::NotMobject;
      out.push_back(make_diagnostic(
          kMetadata, context, file, argument.range.start, argument.range.end,
          non_mobject ? fmt::format("Remove `{}` from this {} call: only Mobject instances can "
                                    "join a Manim family, "
                                    "and this value is known not to be one.",
                                    text, container)
                      : fmt::format("Use `Group(...)` for `{}`: this child is a plain Mobject (not "
                                    "vectorized), and "
                                    "a {} family accepts only VMobject instances.",
                                    text, container),
          non_mobject
              ? "`Mobject.add` (and the `Group` / `VGroup` constructors, which call it) validates "
                "every child "
                "and raises `TypeError` for values that are not Mobject instances; the family is "
                "built at "
                "construction time, so this fails before anything is rendered (DESIGN §3.4)."
              : "A `VMobject` family stores Bézier point data for every member, so `VGroup` and "
                "other "
                "vectorized containers reject plain mobjects such as `ImageMobject` with "
                "`TypeError`. `Group` "
                "is the heterogeneous container that accepts any Mobject (DESIGN §3.4).",
          std::move(evidence)));
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
