#pragma once

// The method summaries of a project over the call graph's components, callees first: each
// component as soon as its callees are done (in parallel on the worker pool), a recursive group
// iterated for at most three passes. Each summary is the one a computation level by level would
// give, whatever the threads' timing.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "semantic/dependency/definitions.hpp"
#include "semantic/summaries/call_graph.hpp"
#include "semantic/summaries/table.hpp"
#include "source/file_id.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::frontend::index {
struct ProjectIndex;
}
namespace vesk::frontend::names {
struct NameResolution;
}
namespace vesk::knowledge {
struct KnowledgeProfile;
}
namespace vesk::semantic::interpreter {
class CallableIndex;
}

namespace vesk::semantic::summaries {

// The seed completed: a fresh summary for every definition in `files` (every definition without
// `files`) and every one the seed lacks, the seed's entries for the other definitions that still
// exist. With `parallel` off every component runs on this thread: the same table.
SummaryTable compute_summaries(const source::SourceManager& sources,
                               const frontend::index::ProjectIndex& index,
                               const frontend::names::NameResolution& names,
                               const knowledge::KnowledgeProfile* profile,
                               const dependency::CallableDefinitions& definitions,
                               const std::optional<std::set<source::FileId>>& files,
                               SummaryTable seed, bool parallel = true);

// The same in two steps, for a caller that builds the index meanwhile: the plan takes `table`
// (the seed) and the call graph's components; `run` completes the table, read through `inputs`,
// whose summary table must be `table`.
class SummaryPlan {
 public:
  SummaryPlan(const dependency::CallableDefinitions& definitions,
              const frontend::names::NameResolution& names,
              const std::optional<std::set<source::FileId>>& files, SummaryTable& table);
  ~SummaryPlan();
  SummaryPlan(const SummaryPlan&) = delete;
  SummaryPlan& operator=(const SummaryPlan&) = delete;

  struct RunStats {
    // Component runs thrown away: they read a summary they may read before it was done.
    std::size_t repeated = 0;
  };
  // `latest_first`: of the components ready, the last in the order of the levels runs first,
  // which makes every early read that thread timing could cause happen (for tests). Once only:
  // a second run is an internal failure.
  RunStats run(const interpreter::CallableIndex& inputs, bool parallel = true,
               bool latest_first = false);

  // Instead of `run`: until the plan is destroyed, `inputs` computes a summary when it is first
  // asked for, with the summaries its run reads, on the asking thread (any number at once). The
  // entries nobody asked for stay empty. Each summary is the one `run` gives.
  void serve(const interpreter::CallableIndex& inputs);

  // Ends serving: the entries nobody asked for leave the table, which then holds the summaries
  // made and the seed's. The plan is done with.
  void keep_made();

 private:
  class Schedule;
  std::unique_ptr<Schedule> schedule_;
  const interpreter::CallableIndex* served_ = nullptr;
};

}  // namespace vesk::semantic::summaries
