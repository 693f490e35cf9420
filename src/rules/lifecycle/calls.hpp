#pragma once

// Helpers the lifecycle rules share about the calls they examine.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/names/call_records.hpp"
#include "semantic/interpreter/state.hpp"
#include "util/json.hpp"

namespace vesk::frontend {
class ProjectQueries;
}
namespace vesk::rules {
struct CheckContext;
struct RuleContext;
}
namespace vesk::knowledge {
struct SymbolMatch;
}

namespace vesk::rules::lifecycle {

// A method called on `self` inside a scene class, or on a receiver whose class is known.
bool is_method_call(const frontend::names::CallSite& call);

// A method call confirmed as `Scene.play` through the knowledge profile (none: false).
bool is_confirmed_scene_play(const RuleContext& context, const frontend::names::CallSite& call);

// The first `positional_count` arguments, starred ones included.
std::span<const frontend::names::CallArgument> positional_arguments(
    const frontend::names::CallSite& call);

// The call's candidate target names, in their order.
util::json::Array candidate_names(const frontend::names::CallSite& call);

// "`name=...`" for each keyword name, in the list's order.
std::vector<std::string> keyword_placeholders(const frontend::names::TextList& names);

// A project class with an unresolved base or a cycle among its bases: what its methods are is
// not known.
bool is_open_project_class(const frontend::ProjectQueries& queries, std::string_view name);

// The call records of the `Scene.play` calls that the runs of scenes whose methods are known
// modelled, as indices into the context's call sites, each once, in the order first met. A play
// on a scene a helper receives, or in a method of a class the scene inherits, names no class the
// call records know; the scene runs, which follow the scene there, model it as `Scene.play`.
const std::vector<std::size_t>& modelled_scene_plays(const RuleContext& context);

// Whether the wait call at `site` may pass a stop condition or `frozen_frame` that its record,
// which reads them as keywords only, does not see: a second or third positional argument, or a
// splat.
bool wait_arguments_unseen(const CheckContext& context, const semantic::heap::AllocationSite& site);

// How messages and evidence name a channel.
std::string_view channel_name(semantic::summaries::Channel channel);

namespace play_args {

// The evidence of a finding about a `Scene.play` call: {"candidates", "resolved"}.
util::json::Object is_scene_play(const frontend::names::CallSite& call);

// Two questions about a curated method, both first asking whether its owning class (the
// resolved name up to its last dot) is certainly a Mobject:
// - a mobject's method, bound and left uncalled: the owner is a Mobject, or else the profile
//   says whether the method returns its receiver (true or false);
// - a fluent mobject method, whose call returns its receiver: the profile says so (true) and the
//   owner is a Mobject, so a call of it yields that mobject.
bool is_mobject_method(const frontend::ProjectQueries& queries,
                       const knowledge::SymbolMatch& method);
bool is_fluent_mobject_method(const frontend::ProjectQueries& queries,
                              const knowledge::SymbolMatch& method);

// What kind of call produced a play argument.
enum class ArgumentCallKind : std::uint8_t { FluentMethod, MobjectClass, AnimationClass };

// The kind of the call, with the qualified name of the method or class (meaningful for the
// first two kinds); none when its candidates do not agree on one kind, or the call cannot tell
// (a class called through a project `__new__`).
std::optional<std::pair<ArgumentCallKind, std::string>> animate_access(
    const frontend::ProjectQueries& queries, std::string_view file_text,
    const frontend::names::CallSite& call);

// A dotted name such as `self.square`.
bool is_dotted_identifier(std::string_view text);

}  // namespace play_args

}  // namespace vesk::rules::lifecycle
