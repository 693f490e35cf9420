#pragma once

// What the change judgement keeps of its answers, and how it ends the judgements that reach one
// another: the memo and its cycles, apart from what a body's reading asks.
//
// A question opens a judgement of a body, or of a list of bodies, by its key; the reading asks
// the judgements it reaches the same way and closes its own with its answer. An answer is kept
// in a `JudgementMemo` (one a worker thread, for the run) with the files whose place in the
// renders it asked about, and taken by a later question where the scene's renders agree with it
// (`RenderView`). Judgements that reach one another are ended together, as the strongly
// connected components of the graph of what reaches what (Tarjan's), so that every body is read
// once a question and the judgement is linear in the bodies and the calls between them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "frontend/index/project_index.hpp"
#include "semantic/interpreter/change_scan.hpp"
#include "source/file_id.hpp"
#include "util/function_ref.hpp"

namespace vesk::semantic::interpreter::exec {

// What a judgement is of: a definition's body, read with its `self` the scene or not; the
// special methods of every class the run may make; the project's generators; the methods of a
// name, on a receiver of any class.
enum class Judged : std::uint8_t {
  Definition,
  SceneDefinition,
  Specials,
  Generators,
  Methods,
  Descriptors,
  Decorator
};

struct JudgedKey {
  const void* at = nullptr;
  Judged what = Judged::Definition;
  Aspect aspect = Aspect::Any;
  // What the answer depends on besides the body: the shadowed class whose own methods a look-up
  // finds first, and for a scene definition the scene's order.
  const void* own = nullptr;
  std::uint32_t order = 0;
  bool operator==(const JudgedKey&) const = default;
};

struct JudgedKeyHash {
  std::size_t operator()(const JudgedKey& key) const {
    std::size_t h = std::hash<const void*>()(key.at);
    h = h * 31 + static_cast<std::size_t>(key.what);
    h = h * 3 + static_cast<std::size_t>(key.aspect);
    h = h * 31 + std::hash<const void*>()(key.own);
    return h * 31 + key.order;
  }
};

// Of a list of bodies a judgement goes through (every special method, a name's methods, the
// generators), those that may change something with every file of the project in the run, by
// where their files are: each list of renders' files (`ModuleRuns::run_lists`) and those of
// files a render of any scene may load. By monotony no other may change anything in a scene,
// whose renders load fewer, so a scene reads only those of the lists its renders share.
struct LiveBodies {
  std::vector<std::uint32_t> anywhere;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_runs;
  // By the file of a render: the lists of `by_runs` that hold it.
  std::unordered_map<source::FileId, std::vector<std::uint32_t>> by_render;
  // Each set of those lists a scene's renders share, kept once.
  std::set<std::vector<std::uint32_t>> shared;
};

// A no that rests on which lists of live bodies the renders share: it holds for a scene whose
// renders share none besides.
struct LiveSeen {
  LiveBodies* bodies = nullptr;
  const std::vector<std::uint32_t>* shared = nullptr;
  bool operator==(const LiveSeen&) const = default;
};

// An answer with the files whose place in the renders it asked about: a file more or less in
// the run only adds bodies or takes them away, so a no holds for any scene whose renders load
// none of those it found outside and share no other lists of live bodies than those it found, a
// yes for any whose renders load all those it found inside.
struct Judgement {
  bool changes = false;
  std::vector<source::FileId> files;
  std::vector<LiveSeen> lists;  // of a no
};

// The answers one worker thread keeps for a run, whichever scene asked them.
struct JudgementMemo {
  std::unordered_map<JudgedKey, Judgement, JudgedKeyHash> known;
  // The live bodies of each list a judgement goes through, by the list (`at`, `what`), the
  // aspect and the shadowed class, found once a thread.
  std::unordered_map<JudgedKey, LiveBodies, JudgedKeyHash> live;
};

// Where one scene's renders run, as its questions ask: the file of the class the run is of,
// whose renders alone may run code (none: any file may), and what was found of them.
struct RenderView {
  std::optional<source::FileId> anchor;
  std::unordered_map<source::FileId, bool> in_run;
  // Which lists of each list's live bodies the renders share.
  std::unordered_map<const LiveBodies*, const std::vector<std::uint32_t>*> shared;
};

// One question's judgements: those being made, one inside another, over the memo of its thread
// and the view of its scene.
class Judging {
 public:
  // Past this many bodies read one inside another the answer is that the innermost may change
  // something, so that the reading's stack stays small; such an answer is kept for none of them.
  static constexpr std::size_t kDepth = 64;

  Judging(JudgementMemo& memo, RenderView& view, const frontend::index::ModuleRuns& renders)
      : memo_(memo), view_(view), renders_(renders) {}

  // The answer the memo already holds where it holds for this scene, or none for a judgement
  // to make now, which `close` ends. One being made answers no: its own making answers. The
  // judgements that reach one another are ended together (Tarjan's components): where the
  // first of them begun ends with no, every one that rests on it is no too; where one ends
  // with yes, every one still being made that reached it is yes as well.
  std::optional<bool> open(const JudgedKey& key);
  bool close(bool changes);

  // Whether the renders the run is part of may load the file; the judgement being made asked.
  bool in_run(source::FileId file);

  // Whether one of the `count` bodies of a list may change something (`judge`, which asks
  // whether a render loads its file): of those that may with every file in the run
  // (`judge_everywhere`, asked once a thread under a view that loads every file), only those of
  // files a render of the scene may load (`file_of`: none where the body is in no file of the
  // index), whose no rests on which lists of live bodies the renders share. A view that may
  // load any file reads them all.
  bool any_body(const JudgedKey& list, std::size_t count,
                util::FunctionRef<bool(std::uint32_t)> judge,
                util::FunctionRef<bool(std::uint32_t)> judge_everywhere,
                util::FunctionRef<std::optional<source::FileId>(std::uint32_t)> file_of);

  // A reading the memo keeps nothing of (a def of the run) goes one body deeper: false where
  // the depth bound answers for it instead, which counts as a cut.
  bool enter();
  void leave() { --depth_; }
  // A body met again while it is being read answers no, its own reading answers.
  void met_again() { ++provisional_; }
  // How many answers so far rested on a reading still being made, and on the depth bound: an
  // answer made while neither grew rests on neither.
  std::size_t provisional() const { return provisional_; }
  std::size_t cuts() const { return cuts_; }

 private:
  // A judgement being made, numbered in the order judgements began: the lowest number of a
  // judgement still being made that it reached (`low`), whether it met the depth bound, where
  // the judgements that rest on one still being made began, and the files it asked about
  // inside the renders and outside.
  struct Open {
    JudgedKey key;
    std::size_t index = 0;
    std::size_t low = 0;
    bool cut = false;
    std::size_t mark = 0;
    std::vector<source::FileId> inside;
    std::vector<source::FileId> outside;
    std::vector<LiveSeen> lists;  // which lists of live bodies its noes rest on
  };

  void rests_on(const LiveSeen& seen);
  bool holds(const Judgement& judgement);
  bool lists_hold(const std::vector<LiveSeen>& lists);
  std::span<const source::FileId> anchor_renders() const;
  const std::vector<std::uint32_t>& shared_lists(LiveBodies& bodies,
                                                 std::span<const source::FileId> renders);
  bool renders_load(source::FileId file);
  LiveBodies& live(const JudgedKey& list, std::size_t count,
                   util::FunctionRef<bool(std::uint32_t)> judge_everywhere,
                   util::FunctionRef<std::optional<source::FileId>(std::uint32_t)> file_of);

  JudgementMemo& memo_;
  RenderView& view_;
  const frontend::index::ModuleRuns& renders_;
  std::size_t provisional_ = 0;
  std::size_t cuts_ = 0;
  std::size_t depth_ = 0;
  std::vector<Open> open_;
  std::size_t begun_ = 0;
  // The judgements being made or resting on one being made, by their number.
  std::unordered_map<JudgedKey, std::size_t, JudgedKeyHash> on_stack_;
  // Judgements answered no that rest on one still being made.
  std::vector<JudgedKey> standing_;
};

}  // namespace vesk::semantic::interpreter::exec
