// The change judgement's memo and the components it ends together.

#include "semantic/interpreter/judgement_memo.hpp"

#include <algorithm>
#include <utility>

namespace vesk::semantic::interpreter::exec {

std::optional<bool> Judging::open(const JudgedKey& key) {
  if (const auto known = memo_.known.find(key);
      known != memo_.known.end() && holds(known->second)) {
    if (!open_.empty()) {
      auto& files = known->second.changes ? open_.back().inside : open_.back().outside;
      files.insert(files.end(), known->second.files.begin(), known->second.files.end());
      if (!known->second.lists.empty()) {
        for (const LiveSeen& seen : known->second.lists) rests_on(seen);
      }
    }
    return known->second.changes;
  }
  if (const auto being = on_stack_.find(key); being != on_stack_.end()) {
    open_.back().low = std::min(open_.back().low, being->second);
    ++provisional_;
    return false;
  }
  if (depth_ >= kDepth) {
    if (!open_.empty()) open_.back().cut = true;
    ++cuts_;
    return true;
  }
  ++depth_;
  const std::size_t index = begun_++;
  on_stack_.emplace(key, index);
  open_.push_back({key, index, index, false, standing_.size(), {}, {}, {}});
  return std::nullopt;
}

bool Judging::close(bool changes) {
  Open done = std::move(open_.back());
  open_.pop_back();
  --depth_;
  const auto settle = [](std::vector<source::FileId>& files) {
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
  };
  settle(changes ? done.inside : done.outside);
  if (!open_.empty()) {
    Open& up = open_.back();
    up.low = std::min(up.low, done.low);
    up.cut = up.cut || done.cut;
    auto& files = changes ? up.inside : up.outside;
    const auto& mine = changes ? done.inside : done.outside;
    files.insert(files.end(), mine.begin(), mine.end());
    if (!changes) {
      for (const LiveSeen& seen : done.lists) rests_on(seen);
    }
  }
  if (done.cut || changes) {
    for (std::size_t i = done.mark; i < standing_.size(); ++i) on_stack_.erase(standing_[i]);
    standing_.resize(done.mark);
    on_stack_.erase(done.key);
    if (!done.cut)
      memo_.known.insert_or_assign(done.key, Judgement{true, std::move(done.inside), {}});
    return changes;
  }
  if (done.low < done.index) {
    standing_.push_back(done.key);  // stays on the stack until its component ends
    return false;
  }
  for (std::size_t i = done.mark; i < standing_.size(); ++i) {
    memo_.known.insert_or_assign(standing_[i], Judgement{false, done.outside, done.lists});
    on_stack_.erase(standing_[i]);
  }
  standing_.resize(done.mark);
  on_stack_.erase(done.key);
  memo_.known.insert_or_assign(done.key,
                               Judgement{false, std::move(done.outside), std::move(done.lists)});
  return false;
}

bool Judging::enter() {
  if (depth_ >= kDepth) {
    ++cuts_;
    return false;
  }
  ++depth_;
  return true;
}

// The judgement being made rests on which lists of live bodies the renders share.
void Judging::rests_on(const LiveSeen& seen) {
  if (open_.empty()) return;
  std::vector<LiveSeen>& lists = open_.back().lists;
  if (std::find(lists.begin(), lists.end(), seen) == lists.end()) lists.push_back(seen);
}

// Whether a kept answer holds for this scene: a yes where every file it found inside the
// renders is inside this scene's, a no where every one it found outside is outside and the
// renders share no other lists of live bodies than those it rests on; a view that reads every
// body takes no such no.
bool Judging::holds(const Judgement& judgement) {
  return std::all_of(
             judgement.files.begin(), judgement.files.end(),
             [&](source::FileId file) { return renders_load(file) == judgement.changes; }) &&
         (judgement.lists.empty() || lists_hold(judgement.lists));
}

bool Judging::lists_hold(const std::vector<LiveSeen>& lists) {
  const std::span<const source::FileId> renders = anchor_renders();
  if (renders.empty()) return false;
  return std::all_of(lists.begin(), lists.end(), [&](const LiveSeen& seen) {
    const std::vector<std::uint32_t>& mine = shared_lists(*seen.bodies, renders);
    return &mine == seen.shared ||
           std::includes(seen.shared->begin(), seen.shared->end(), mine.begin(), mine.end());
  });
}

// The files whose renders load the file of the run's scene class; none where any file may be
// in the run.
std::span<const source::FileId> Judging::anchor_renders() const {
  if (!view_.anchor) return {};
  return renders_.runs_of(*view_.anchor);
}

// Which lists of the live bodies these renders share, kept once a scene.
const std::vector<std::uint32_t>& Judging::shared_lists(LiveBodies& bodies,
                                                        std::span<const source::FileId> renders) {
  const auto [at, fresh] = view_.shared.try_emplace(&bodies, nullptr);
  if (!fresh) return *at->second;
  std::vector<std::uint32_t> lists;
  for (const source::FileId render : renders) {
    const auto found = bodies.by_render.find(render);
    if (found != bodies.by_render.end())
      lists.insert(lists.end(), found->second.begin(), found->second.end());
  }
  std::sort(lists.begin(), lists.end());
  lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
  at->second = &*bodies.shared.insert(std::move(lists)).first;
  return *at->second;
}

bool Judging::renders_load(source::FileId file) {
  const auto [at, fresh] = view_.in_run.try_emplace(file, true);
  if (fresh && view_.anchor) at->second = renders_.share_a_run(*view_.anchor, file);
  return at->second;
}

bool Judging::in_run(source::FileId file) {
  const bool loads = renders_load(file);
  if (!open_.empty()) (loads ? open_.back().inside : open_.back().outside).push_back(file);
  return loads;
}

bool Judging::any_body(const JudgedKey& list, std::size_t count,
                       util::FunctionRef<bool(std::uint32_t)> judge,
                       util::FunctionRef<bool(std::uint32_t)> judge_everywhere,
                       util::FunctionRef<std::optional<source::FileId>(std::uint32_t)> file_of) {
  if (count == 0) return false;
  const std::span<const source::FileId> renders = anchor_renders();
  if (renders.empty()) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (judge(i)) return true;
    }
    return false;
  }
  LiveBodies& bodies = live(list, count, judge_everywhere, file_of);
  const std::vector<std::uint32_t>& shared = shared_lists(bodies, renders);
  std::vector<std::uint32_t> positions = bodies.anywhere;
  for (const std::uint32_t runs : shared) {
    const std::vector<std::uint32_t>& more = bodies.by_runs.at(runs);
    positions.insert(positions.end(), more.begin(), more.end());
  }
  std::sort(positions.begin(), positions.end());
  for (const std::uint32_t i : positions) {
    if (judge(i)) return true;
  }
  rests_on({&bodies, &shared});
  return false;
}

// The live bodies of a list, found once a thread by a judgement of each with every file of
// the project in the run.
LiveBodies& Judging::live(const JudgedKey& list, std::size_t count,
                          util::FunctionRef<bool(std::uint32_t)> judge_everywhere,
                          util::FunctionRef<std::optional<source::FileId>(std::uint32_t)> file_of) {
  const auto [found, fresh] = memo_.live.try_emplace(list);
  LiveBodies& bodies = found->second;
  if (!fresh) return bodies;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!judge_everywhere(i)) continue;
    const std::optional<source::FileId> file = file_of(i);
    const auto runs = file ? renders_.runs.find(*file) : renders_.runs.end();
    if (runs == renders_.runs.end()) {
      bodies.anywhere.push_back(i);
    } else {
      bodies.by_runs[runs->second].push_back(i);
    }
  }
  for (const auto& [runs, positions] : bodies.by_runs) {
    for (const source::FileId render : renders_.run_lists[runs])
      bodies.by_render[render].push_back(runs);
  }
  return bodies;
}

}  // namespace vesk::semantic::interpreter::exec
