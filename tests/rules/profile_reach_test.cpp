// A check learns of the knowledge profile only what the query layer answers: neither its
// context nor the query layer hands the profile itself out, nor its whole symbol table, and the
// classifier's own lookup of curated names is its walk's, so a check that reaches for them does
// not compile. (scripts/check-layers keeps what src/rules and src/cost include, directly or
// not, from including the profile.)

#include "frontend/queries.hpp"
#include "rules/context.hpp"

namespace {

using namespace vesk;

template <typename Context>
concept ReachesProfile =
    requires(const Context& context) { context.queries().profile(); } ||
    requires(const Context& context) { context.queries().profile_; } ||
    requires(const Context& context) { context.knowledge_profile; } ||
    requires(const Context& context) { context.profile; } ||
    requires(const Context& context) { context.queries().profile_symbols(); } ||
    requires(const Context& context) { context.queries().classes().curated(""); };

static_assert(!ReachesProfile<rules::RuleContext>);
static_assert(!ReachesProfile<rules::SceneContext>);
static_assert(!ReachesProfile<rules::ReportStepContext>);

// The test itself would see an accessor: a context whose queries hand the profile out.
struct Exposing {
  const knowledge::KnowledgeProfile* profile() const { return nullptr; }
};
struct ExposingContext {
  Exposing queries() const { return {}; }
};
static_assert(ReachesProfile<ExposingContext>);

}  // namespace
