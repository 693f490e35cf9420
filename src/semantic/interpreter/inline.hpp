#pragma once

// Project helpers at their call sites: run in place (inlined) up to 32 nested helpers, or
// replayed from their method summaries; project functions, methods, classes and builtins
// resolved from their call records.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frontend/names/call_records.hpp"
#include "python/ast.hpp"
#include "semantic/dependency/definitions.hpp"
#include "semantic/interpreter/models.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter::inlining {

// At most this many helper bodies run nested; the next call falls back to its summary.
inline constexpr std::size_t kMaxInlineDepth = 32;
// The work one scene's lifecycle may spend on helpers (a unit per summary event replayed, more
// per helper body run), past which helpers fall back as at the depth cap: nested helpers that
// each call the next from a loop or a branch would otherwise cost exponential time in the depth
// of the nest.
inline constexpr std::uint64_t kMaxInlineWork = 200000;
inline constexpr std::uint64_t kHelperRunWork = 64;
// A walk over the scene's families inside a helper, over more identities than this, costs a
// unit per identity: helpers that keep adding to a large scene would otherwise cost time
// quadratic in its size.
inline constexpr std::uint64_t kFreeWalkSize = 256;

// Runs a copy of the helper's definition in place on the caller's state. `bound`: called
// through `self`, whose value the first parameter receives.
// `local`: a def or lambda that the calling activation made, run on the caller's locals.
Value inline_helper(InterpreterContext& context, std::string_view callee,
                    dependency::CallableDefinition definition, const python::Call& call, bool bound,
                    AbstractState& state, const LocalBody* local = nullptr);

// A call of a local def or lambda: run in place when the activation that made it calls it,
// within the helpers' caps; otherwise what it is given or captured may change in any way, its
// membership in the scene included.
Value call_local(InterpreterContext& context, const CallableValue& callable,
                 const python::Call& call, AbstractState& state);

// A call of a definition the project's decorators wrap runs the wrapper they gave, which the run
// does not follow: unless the decorators only read, it may change what the call is given, what a
// module's global holds and, with `scene`, the scene. None for a definition no decorator of the
// project's wraps.
std::optional<Value> call_wrapped(InterpreterContext& context, std::string_view qualified,
                                  const dependency::CallableDefinition& definition,
                                  const python::Call& call, bool scene, AbstractState& state);

// Inlines the helper when it may be, else logs why not and applies its summary. With a
// receiver (`self`) the call is bound; without, a module-level function.
Value inline_or_apply(InterpreterContext& context, std::string_view callee,
                      std::optional<Value> receiver, const python::Call& call,
                      const frontend::names::CallSite* record, AbstractState& state);

// Logs a helper call evaluated through its summary, while the run records.
void log_fallback(InterpreterContext& context, std::string_view callee, std::uint32_t start,
                  std::uint32_t end, FallbackReason reason);

// Why the helper cannot be inlined here, if it cannot.
std::optional<FallbackReason> fallback_reason(const InterpreterContext& context,
                                              std::string_view callee);

// The caller's value for a callee-relative operand; `event` absent for the return value.
Value summary_value_to_value(const InterpreterContext& context,
                             const summaries::SummaryValue& value, const std::vector<Value>& slots,
                             const std::optional<Value>& receiver,
                             const heap::CallContextId& call_context,
                             const summaries::SummaryEvent* event);

// The callee's summary as this run may read it.
const summaries::MethodSummary* find_summary(const InterpreterContext& context,
                                             std::string_view callee);

// The call's value from the callee's summary: `self` for SelfValue (Opaque without one), an
// argument slot, or the object or animation the callee allocated, in the call's context.
Value return_value(const InterpreterContext& context, const summaries::ReturnValue& returned,
                   std::optional<Value> self, const std::vector<Value>& slots,
                   const heap::CallContextId& call_context, const AbstractState& state);

}  // namespace vesk::semantic::interpreter::inlining
