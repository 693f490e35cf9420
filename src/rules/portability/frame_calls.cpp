/*
 * Works out which qualified names a call may be judged by, and whether such a name draws from a
 * process-global random generator. A caller takes the seed flags of the file that holds the call,
 * asks for the call's trusted targets, and tests each target against those flags. An empty list
 * means the call has to be left alone, not that it is harmless. The functions keep no state
 * between calls, so a caller with many sites in one file should hold on to the flags itself.
 */
#include "rules/portability/frame_calls.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "frontend/names/call_records.hpp"
#include "frontend/names/module_names.hpp"
#include "frontend/queries.hpp"

namespace vesk::rules::portability {

std::optional<std::string> qualified_callee_path(const frontend::names::CallSite& call,
                                                 const frontend::names::ModuleNames& names) {
  if (!call.callee_path) return std::nullopt;
  const std::vector<std::string> parts(call.callee_path->begin(), call.callee_path->end());
  return names.qualify_dotted(parts);
}

std::vector<std::string> trusted_call_targets(const frontend::ProjectQueries& queries,
                                              const frontend::names::CallSite& call,
                                              const frontend::names::ModuleNames& names) {
  const auto& candidates = call.callee.candidates;
  if (!candidates.empty()) {
    std::vector<std::string> out;
    for (const std::string_view name : candidates) {
      // The part before the first dot is the module, so `random.uniform` is looked up as `random`;
      // a name without a dot is looked up whole. One project-owned candidate rejects the entire
      // list, because the call might then run project code.
      if (queries.is_project_module(name.substr(0, name.find('.')))) return {};
      out.emplace_back(name);
    }
    return out;
  }
  // Reached only when there were no candidates at all; a list rejected above does not fall back to
  // the dotted path.
  if (auto qualified = qualified_callee_path(call, names)) return {std::move(*qualified)};
  return {};
}

void add_frame_entry(util::json::Object& evidence, const cost::CostSiteRecord& entry) {
  util::json::Array path;
  for (const cost::CostPathStep& step : entry.path) path.emplace_back(step.label);
  evidence.insert_or_assign("entry", std::string(util::enum_name(entry.kind)));
  evidence.insert_or_assign("state_path", std::move(path));
}

namespace randomness {

namespace {

// An allow list: a `random.` name missing here is not reported. The NumPy list below works the
// other way round, so an unlisted `numpy.random.` name counts as a draw.
constexpr std::array<std::string_view, 20> kStdlibDraws = {
    "random",        "uniform",       "randint",        "choice",         "choices",
    "shuffle",       "sample",        "gauss",          "randrange",      "randbytes",
    "triangular",    "betavariate",   "expovariate",    "getrandbits",    "gammavariate",
    "normalvariate", "paretovariate", "lognormvariate", "weibullvariate", "vonmisesvariate"};

// The generator classes, the seeded-generator factory and the seeding function itself.
constexpr std::array<std::string_view, 10> kNumpyNotDraws = {
    "PCG64",       "SFC64",        "Philox",       "MT19937",     "Generator",
    "RandomState", "BitGenerator", "SeedSequence", "default_rng", "seed"};

bool listed(const auto& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

SeedFlags file_seed_flags(const frontend::ProjectQueries& queries,
                          const frontend::names::ModuleNames& names, source::FileId file) {
  SeedFlags flags;
  const auto calls = queries.calls();
  // The file's own calls only: a project of many files asks about each.
  for (const std::uint32_t id :
       queries.calls_within(file, 0, std::numeric_limits<std::uint32_t>::max())) {
    const frontend::names::CallSite& call = calls[id];
    // `seed()` without an argument takes fresh entropy, so runs would still differ and the file
    // does not count as seeded.
    if (call.arguments.empty()) continue;
    const auto qualified = qualified_callee_path(call, names);
    if (!qualified) continue;
    if (*qualified == "random.seed") flags.stdlib_seeded = true;
    if (*qualified == "numpy.random.seed") flags.numpy_seeded = true;
  }
  return flags;
}

std::optional<std::string> global_random_function(std::string_view name, SeedFlags flags) {
  constexpr std::string_view kStdlib = "random.";
  constexpr std::string_view kNumpy = "numpy.random.";
  if (name.starts_with(kStdlib)) {
    const std::string_view rest = name.substr(kStdlib.size());
    // A further dot means a method of some object: `random.Random.uniform` leaves `Random.uniform`
    // and is turned down, while `random.uniform` leaves `uniform`, which is listed.
    if (rest.find('.') != std::string_view::npos || !listed(kStdlibDraws, rest) ||
        flags.stdlib_seeded)
      return std::nullopt;
    return std::string(name);
  }
  if (name.starts_with(kNumpy)) {
    const std::string_view rest = name.substr(kNumpy.size());
    if (rest.find('.') != std::string_view::npos || listed(kNumpyNotDraws, rest) ||
        flags.numpy_seeded)
      return std::nullopt;
    return std::string(name);
  }
  return std::nullopt;
}

}  // namespace randomness

}  // namespace vesk::rules::portability
