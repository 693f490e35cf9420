#include "semantic/summaries/compute.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "frontend/names/resolution.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/summaries/summarize.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"

namespace vesk::semantic::summaries {

namespace {

constexpr int kRecursivePasses = 3;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

MethodSummary start_summary(const std::string& name,
                            const dependency::CallableDefinition& definition) {
  MethodSummary summary;
  summary.qualified_name = name;
  summary.file = definition.site.file;
  summary.params = summary_params(*definition.parameters);
  summary.returns = ReturnValue::unknown();
  summary.return_fact = ReturnFact{};
  summary.converged = true;
  return summary;
}

}  // namespace

// The components of the call graph and the order their summaries are defined in. A component's
// level is one more than its callees' highest (0 without callees). A summary run reads exactly
// the summaries that a computation level by level would have finished before it: those of lower
// levels and, in a recursive group's run, those of its own level's other functions and of the
// recursive groups of its level before it. The runs themselves start as soon as their callees
// are done, in any order and on any thread: a run that looks up a summary it may read but that
// is not finished yet (a method found through a receiver's class, a class's `__init__`: not
// call-graph edges) is thrown away and run again once that summary is done.
class SummaryPlan::Schedule final : public SummarySource {
 public:
  Schedule(const std::vector<std::string>& targets, const frontend::names::NameResolution& names,
           SummaryTable& table)
      : table_(table) {
    // Sorted names in, hence sorted names: the search's order depends on nothing else.
    NameSet target_set(targets.begin(), targets.end());
    const CallGraph graph = build_call_graph(names.call_sites, target_set);
    components_ = strongly_connected_components(targets, graph);
    const std::vector<std::set<std::size_t>> edges = condense(components_, graph);

    const std::size_t count = components_.size();
    recursive_.resize(count);
    level_.assign(count, 0);
    pending_.resize(count);
    callers_.resize(count);
    callees_.resize(count);
    waiters_.resize(count);
    done_ = std::make_unique<std::atomic<bool>[]>(count);
    for (std::size_t id = 0; id < count; ++id) {
      recursive_[id] = is_recursive_component(components_[id], graph);
      pending_[id] = edges[id].size();
      // Callees have smaller ids: their levels are known.
      for (const std::size_t callee : edges[id]) {
        VESK_ASSERT(callee < id, "SCC condensation graph must be acyclic");
        callers_[callee].push_back(id);
        callees_[id].push_back(callee);
        level_[id] = std::max(level_[id], level_[callee] + 1);
      }
      done_[id].store(false, std::memory_order_relaxed);
    }
    std::vector<std::size_t> order(count);
    for (std::size_t id = 0; id < count; ++id) order[id] = id;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::tuple(level_[a], bool{recursive_[a]}, a) <
             std::tuple(level_[b], bool{recursive_[b]}, b);
    });
    rank_.resize(count);
    by_rank_ = order;
    for (std::size_t r = 0; r < count; ++r) rank_[order[r]] = r;

    // Every target gets its entry now, so the table's shape holds still while runs read it.
    entries_.reserve(table.summaries.size() + targets.size());
    for (const std::string& name : targets) table.summaries.try_emplace(name);
    for (auto& [name, summary] : table.summaries) entries_.emplace(name, Entry{kNone, &summary});
    for (std::size_t id = 0; id < count; ++id) {
      for (const std::string& member : components_[id]) entries_.at(member).component = id;
    }
  }

  // Runs every component; `parallel` off: each in turn on this thread.
  SummaryPlan::RunStats run(const interpreter::CallableIndex& inputs, bool parallel,
                           bool latest_first) {
    // Its components are done after one run; the first run's group is gone after it.
    VESK_ASSERT(inputs_ == nullptr, "a summary plan runs once");
    VESK_ASSERT(inputs.reads(table_), "the index reads the table being completed");
    inputs_ = &inputs;
    latest_first_ = latest_first;
    if (parallel) {
      util::TaskGroup group;
      spawn_ = [&](std::size_t tasks) {
        for (std::size_t i = 0; i < tasks; ++i) group.run([this] { execute(pop()); });
      };
      spawn_(release_initial());
      group.wait();
      spawn_ = nullptr;
    } else {
      release_initial();
      while (!ready_.empty()) execute(pop());
    }
    for (std::size_t id = 0; id < components_.size(); ++id) {
      VESK_ASSERT(done_[id].load(std::memory_order_relaxed), "every component is summarized");
    }
    return {repeated_};
  }

  // From now on a summary is computed when it is first asked for (`find`), on the asking thread.
  void serve(const interpreter::CallableIndex& inputs) {
    VESK_ASSERT(inputs_ == nullptr, "a summary plan runs once");
    VESK_ASSERT(inputs.reads(table_), "the index reads the table being completed");
    inputs_ = &inputs;
    claimed_.assign(components_.size(), false);
  }

  SummaryTable& table() const { return table_; }

  // The names of the summaries nobody asked for.
  std::vector<std::string> unmade() const {
    std::vector<std::string> names;
    for (std::size_t id = 0; id < components_.size(); ++id) {
      if (done_[id].load(std::memory_order_acquire)) continue;
      names.insert(names.end(), components_[id].begin(), components_[id].end());
    }
    return names;
  }

  // The entry of this name, its component and every component its runs read done first.
  const MethodSummary* find(std::string_view qualified_name) override {
    VESK_ASSERT(!t_in_run, "a summary run reads summaries through its own source");
    const auto it = entries_.find(qualified_name);
    if (it == entries_.end()) return nullptr;
    if (it->second.component != kNone) ensure(it->second.component);
    return it->second.slot;
  }

 private:
  struct Entry {
    std::size_t component;  // kNone: not being computed, the table's entry as it stands
    MethodSummary* slot;
  };

  // The lookups of one run of one component.
  class Source final : public SummarySource {
   public:
    Source(const Schedule& schedule, std::size_t component)
        : schedule_(schedule), component_(component) {}

    const MethodSummary* find(std::string_view qualified_name) override {
      const auto it = schedule_.entries_.find(qualified_name);
      if (it == schedule_.entries_.end()) return nullptr;
      const Entry& entry = it->second;
      if (entry.component == kNone) return entry.slot;
      // A recursive group's members read each other's latest pass.
      if (entry.component == component_)
        return schedule_.recursive_[component_] ? entry.slot : nullptr;
      if (!schedule_.precedes(entry.component, component_)) return nullptr;
      if (!schedule_.done_[entry.component].load(std::memory_order_acquire)) {
        missed_.push_back(entry.component);
        return nullptr;
      }
      return entry.slot;
    }

    const std::vector<std::size_t>& missed() const { return missed_; }

   private:
    const Schedule& schedule_;
    std::size_t component_;
    std::vector<std::size_t> missed_;
  };

  // Whether a run of `reader` reads `other`'s summaries (other than itself).
  bool precedes(std::size_t other, std::size_t reader) const {
    if (level_[other] != level_[reader]) return level_[other] < level_[reader];
    return recursive_[reader] && (!recursive_[other] || other < reader);
  }

  std::size_t release_initial() {
    std::size_t count = 0;
    for (std::size_t id = 0; id < components_.size(); ++id) {
      if (pending_[id] == 0) {
        ready_.insert(rank_[id]);
        ++count;
      }
    }
    return count;
  }

  // The ready component first in the order (last, `latest_first`).
  std::size_t pop() {
    const std::lock_guard lock(mutex_);
    VESK_ASSERT(!ready_.empty(), "a task per ready component");
    const auto it = latest_first_ ? std::prev(ready_.end()) : ready_.begin();
    const std::size_t rank = *it;
    ready_.erase(it);
    return by_rank_[rank];
  }

  MethodSummary& slot(const std::string& name) const { return *entries_.at(name).slot; }

  // Summarizes the component; false when the run read a summary that was not finished yet.
  bool summarize(std::size_t id, Source& source) {
    const Component& component = components_[id];
    if (!recursive_[id]) {
      MethodSummary summary = summarize_function(*inputs_, component.front(), &source);
      if (!source.missed().empty()) return false;
      slot(component.front()) = std::move(summary);
      return true;
    }
    for (const std::string& member : component) {
      const auto it = inputs_->definitions.find(member);
      VESK_ASSERT(it != inputs_->definitions.end(), "no entry found for key");
      slot(member) = start_summary(member, it->second);
    }
    for (int pass = 0; pass < kRecursivePasses; ++pass) {
      bool changed = false;
      for (const std::string& member : component) {
        MethodSummary fresh = summarize_function(*inputs_, member, &source);
        if (!source.missed().empty()) return false;
        MethodSummary& entry = slot(member);
        if (entry == fresh) continue;
        entry = std::move(fresh);
        changed = true;
      }
      if (!changed) return true;
    }
    for (const std::string& member : component)
      mark_not_converged(slot(member), inputs_->definitions.find(member)->second.site);
    return true;
  }

  // Computes the component on this thread unless it is done, after the callees it has not done
  // yet, lowest rank first. A run that misses a summary it may read makes that one's component
  // needed too, which ranks lower, and runs again after it. A component another thread is
  // computing is waited for; a thread that computes one waits for nothing, so no wait lasts.
  void ensure(std::size_t target) {
    if (done_[target].load(std::memory_order_acquire)) return;
    std::set<std::size_t> needed;  // ranks
    const auto need = [&](std::size_t id) {
      std::vector<std::size_t> stack{id};
      while (!stack.empty()) {
        const std::size_t next = stack.back();
        stack.pop_back();
        if (done_[next].load(std::memory_order_acquire) || !needed.insert(rank_[next]).second)
          continue;
        stack.insert(stack.end(), callees_[next].begin(), callees_[next].end());
      }
    };
    need(target);
    while (!needed.empty()) {
      const std::size_t id = by_rank_[*needed.begin()];
      {
        std::unique_lock lock(mutex_);
        claim_released_.wait(lock, [&] {
          return done_[id].load(std::memory_order_relaxed) || !claimed_[id];
        });
        if (done_[id].load(std::memory_order_relaxed)) {
          needed.erase(needed.begin());
          continue;
        }
        claimed_[id] = true;
      }
      Source source(*this, id);
      t_in_run = true;
      const bool finished = summarize(id, source);
      t_in_run = false;
      {
        const std::lock_guard lock(mutex_);
        claimed_[id] = false;
        if (finished) {
          done_[id].store(true, std::memory_order_release);
        } else {
          ++repeated_;
        }
      }
      claim_released_.notify_all();
      if (finished) {
        needed.erase(needed.begin());
      } else {
        for (const std::size_t missed : source.missed()) need(missed);
      }
    }
  }

  void execute(std::size_t id) {
    Source source(*this, id);
    const bool finished = summarize(id, source);
    std::size_t released = 0;
    {
      const std::lock_guard lock(mutex_);
      if (finished) {
        done_[id].store(true, std::memory_order_release);
        for (const std::size_t caller : callers_[id]) {
          if (--pending_[caller] == 0) {
            ready_.insert(rank_[caller]);
            ++released;
          }
        }
        for (const std::size_t waiter : waiters_[id]) {
          ready_.insert(rank_[waiter]);
          ++released;
        }
        waiters_[id].clear();
      } else {
        // Again once what it missed is done; the lock orders this test against `done_`.
        const auto unfinished = std::find_if(
            source.missed().begin(), source.missed().end(),
            [&](std::size_t other) { return !done_[other].load(std::memory_order_relaxed); });
        ++repeated_;
        if (unfinished != source.missed().end()) {
          waiters_[*unfinished].push_back(id);
        } else {
          ready_.insert(rank_[id]);
          ++released;
        }
      }
    }
    if (released != 0 && spawn_) spawn_(released);
  }

  SummaryTable& table_;
  const interpreter::CallableIndex* inputs_ = nullptr;
  std::vector<Component> components_;
  std::vector<bool> recursive_;
  std::vector<std::size_t> level_;
  std::vector<std::size_t> rank_;
  std::vector<std::size_t> by_rank_;
  std::vector<std::vector<std::size_t>> callers_;
  std::vector<std::vector<std::size_t>> callees_;
  std::unordered_map<std::string_view, Entry> entries_;
  std::unique_ptr<std::atomic<bool>[]> done_;

  bool latest_first_ = false;
  std::mutex mutex_;
  // Under the mutex: callees not yet done, runs waiting for a component, ready ranks, runs
  // thrown away.
  std::vector<std::size_t> pending_;
  std::vector<std::vector<std::size_t>> waiters_;
  std::set<std::size_t> ready_;
  std::size_t repeated_ = 0;
  std::function<void(std::size_t)> spawn_;
  // Served on demand, under the mutex: the components a thread is computing.
  std::vector<bool> claimed_;
  std::condition_variable claim_released_;

  static thread_local bool t_in_run;
};

thread_local bool SummaryPlan::Schedule::t_in_run = false;

SummaryPlan::SummaryPlan(const dependency::CallableDefinitions& definitions,
                         const frontend::names::NameResolution& names,
                         const std::optional<std::set<source::FileId>>& files,
                         SummaryTable& table) {
  std::erase_if(table.summaries,
                [&](const auto& entry) { return !definitions.contains(entry.first); });
  // A seed made by a run that kept only the summaries it read may lack some of the files outside
  // `files`: those are made here, when asked for.
  std::vector<std::string> targets;
  for (const auto& [name, definition] : definitions) {
    if (files && !files->contains(definition.site.file) && table.summaries.contains(name))
      continue;
    targets.push_back(name);
  }
  for (const std::string& name : targets) table.summaries.erase(name);
  schedule_ = std::make_unique<Schedule>(targets, names, table);
}

SummaryPlan::~SummaryPlan() {
  if (served_ != nullptr) served_->on_demand_ = nullptr;
}

SummaryPlan::RunStats SummaryPlan::run(const interpreter::CallableIndex& inputs, bool parallel,
                                       bool latest_first) {
  // The table is written while the runs go on: the index answers no summary meanwhile.
  struct Running {
    const interpreter::CallableIndex& inputs;
    explicit Running(const interpreter::CallableIndex& i) : inputs(i) { inputs.plan_running_ = true; }
    ~Running() { inputs.plan_running_ = false; }
  } running(inputs);
  return schedule_->run(inputs, parallel, latest_first);
}

void SummaryPlan::serve(const interpreter::CallableIndex& inputs) {
  schedule_->serve(inputs);
  served_ = &inputs;
  inputs.on_demand_ = schedule_.get();
}

void SummaryPlan::keep_made() {
  VESK_ASSERT(served_ != nullptr, "only a served plan keeps what it made");
  served_->on_demand_ = nullptr;
  served_ = nullptr;
  const std::vector<std::string> unmade = schedule_->unmade();
  SummaryTable& table = schedule_->table();
  schedule_.reset();
  for (const std::string& name : unmade) table.summaries.erase(name);
}

SummaryTable compute_summaries(const source::SourceManager&,
                               const frontend::index::ProjectIndex& index,
                               const frontend::names::NameResolution& names,
                               const knowledge::KnowledgeProfile* profile,
                               const dependency::CallableDefinitions& definitions,
                               const std::optional<std::set<source::FileId>>& files,
                               SummaryTable seed, bool parallel) {
  SummaryTable table = std::move(seed);
  {
    SummaryPlan plan(definitions, names, files, table);
    const interpreter::CallableIndex inputs =
        interpreter::build_callable_index(index, names, profile, definitions, table);
    plan.run(inputs, parallel);
  }
  return table;
}

}  // namespace vesk::semantic::summaries
