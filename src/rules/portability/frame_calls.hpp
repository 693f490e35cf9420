#pragma once

// What the checks of calls made inside per-frame callbacks share: the callee names they trust,
// the per-frame chain a finding reports, and the seeding and global-random tests of the
// randomness check.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cost/facts.hpp"
#include "util/json.hpp"

namespace vesk::frontend {
class ProjectQueries;
}
namespace vesk::frontend::names {
struct CallSite;
struct ModuleNames;
}  // namespace vesk::frontend::names

namespace vesk::rules::portability {

// The qualified names the checks accept as the call's targets: its candidates when none starts
// with one of the project's own modules (a project module named `random` is not the standard
// one), else nothing; without candidates, the callee's dotted path qualified through the file's
// imports. Empty when none is trusted.
std::vector<std::string> trusted_call_targets(const frontend::ProjectQueries& queries,
                                              const frontend::names::CallSite& call,
                                              const frontend::names::ModuleNames& names);

// The callee's dotted path qualified through the file's imports; none without a path.
std::optional<std::string> qualified_callee_path(const frontend::names::CallSite& call,
                                                 const frontend::names::ModuleNames& names);

// The evidence every finding about a per-frame call carries: the kind of the callback
// ("entry") and the labels of the chain that reaches the call, the callback's first
// ("state_path").
void add_frame_entry(util::json::Object& evidence, const cost::CostSiteRecord& entry);

namespace randomness {

// Whether a file seeds the process-global generators anywhere, with an argument.
struct SeedFlags {
  bool stdlib_seeded = false;
  bool numpy_seeded = false;
};

SeedFlags file_seed_flags(const frontend::ProjectQueries& queries,
                          const frontend::names::ModuleNames& names, source::FileId file);

// The function as reported when the name draws from a global generator the file does not seed;
// none for other names, for a generator's own methods and for the seeded-generator factories.
std::optional<std::string> global_random_function(std::string_view name, SeedFlags flags);

}  // namespace randomness

}  // namespace vesk::rules::portability
