#include "semantic/interpreter/judgement_memo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frontend/index/project_index.hpp"

namespace {

using vesk::frontend::index::ModuleRuns;
using vesk::semantic::interpreter::exec::Judged;
using vesk::semantic::interpreter::exec::JudgedKey;
using vesk::semantic::interpreter::exec::JudgementMemo;
using vesk::semantic::interpreter::exec::Judging;
using vesk::semantic::interpreter::exec::RenderView;
using FileId = vesk::source::FileId;

// A call graph as the change judgement meets it: bodies, each in a file, that change something
// themselves or not, and call other bodies and lists of bodies (a name's methods, every special
// method), which run any of their bodies.
struct Graph {
  struct Body {
    bool changes = false;
    FileId file = 0;
    std::vector<std::uint32_t> calls;
    std::vector<std::uint32_t> lists;
  };
  std::vector<Body> bodies;
  std::vector<std::vector<std::uint32_t>> lists;
};

// One question: its judgements, and how often it began reading each body.
struct Question {
  Question(JudgementMemo& memo, RenderView& view, const ModuleRuns& renders, std::size_t bodies)
      : judging(memo, view, renders), reads(bodies, 0) {}
  Judging judging;
  std::vector<int> reads;
};

// Reads the graph as the change judgement reads a project: a body or a list is judged through
// the memo; a body runs a callee or a member of a list only where a render may load its file.
class Reader {
 public:
  Reader(const Graph& graph, JudgementMemo& memo, const ModuleRuns& renders)
      : graph_(graph), memo_(memo), renders_(renders) {}

  bool body(Question& question, std::uint32_t at) {
    const Graph::Body& body = graph_.bodies[at];
    if (const std::optional<bool> known = question.judging.open({&body, Judged::Definition}))
      return *known;
    ++question.reads[at];
    ++total_reads_;
    bool changes = body.changes;
    for (const std::uint32_t callee : body.calls) {
      if (changes) break;
      changes = question.judging.in_run(graph_.bodies[callee].file) && this->body(question, callee);
    }
    for (const std::uint32_t list : body.lists) {
      if (changes) break;
      changes = this->list(question, list);
    }
    return question.judging.close(changes);
  }

  bool list(Question& question, std::uint32_t at) {
    const std::vector<std::uint32_t>& members = graph_.lists[at];
    const JudgedKey key{&members, Judged::Specials};
    if (const std::optional<bool> known = question.judging.open(key)) return *known;
    // The live bodies are found under a view of the run with every file in it, once a memo.
    std::optional<Question> whole;
    const auto everywhere = [&](std::uint32_t i) {
      if (!whole) {
        whole.emplace(memo_, whole_view_, renders_, graph_.bodies.size());
        ++lives_found_;
      }
      return whole->judging.in_run(graph_.bodies[members[i]].file) && body(*whole, members[i]);
    };
    return question.judging.close(question.judging.any_body(
        key, members.size(),
        [&](std::uint32_t i) {
          return question.judging.in_run(graph_.bodies[members[i]].file) &&
                 body(question, members[i]);
        },
        everywhere,
        [&](std::uint32_t i) -> std::optional<FileId> { return graph_.bodies[members[i]].file; }));
  }

  // How often a list's live bodies were found, each by judging its bodies under the whole view.
  int lives_found() const { return lives_found_; }
  std::size_t total_reads() const { return total_reads_; }

 private:
  const Graph& graph_;
  JudgementMemo& memo_;
  const ModuleRuns& renders_;
  RenderView whole_view_;
  int lives_found_ = 0;
  std::size_t total_reads_ = 0;
};

// What plain reachability says: a body changes where it changes itself, or calls a body a render
// of the scene may load that changes, or a list with such a body.
struct Truth {
  std::vector<bool> bodies;
  std::vector<bool> lists;
};

Truth reachability(const Graph& graph, const ModuleRuns& renders, std::optional<FileId> anchor) {
  const auto loads = [&](std::uint32_t body) {
    return !anchor || renders.share_a_run(*anchor, graph.bodies[body].file);
  };
  Truth truth{std::vector<bool>(graph.bodies.size()), std::vector<bool>(graph.lists.size())};
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t l = 0; l < graph.lists.size(); ++l) {
      const bool changes =
          std::any_of(graph.lists[l].begin(), graph.lists[l].end(),
                      [&](std::uint32_t m) { return loads(m) && truth.bodies[m]; });
      if (changes && !truth.lists[l]) truth.lists[l] = grew = true;
    }
    for (std::size_t v = 0; v < graph.bodies.size(); ++v) {
      const Graph::Body& body = graph.bodies[v];
      const bool changes =
          body.changes ||
          std::any_of(body.calls.begin(), body.calls.end(),
                      [&](std::uint32_t w) { return loads(w) && truth.bodies[w]; }) ||
          std::any_of(body.lists.begin(), body.lists.end(),
                      [&](std::uint32_t l) { return bool(truth.lists[l]); });
      if (changes && !truth.bodies[v]) truth.bodies[v] = grew = true;
    }
  }
  return truth;
}

// Files 0 .. renders-1 are scenes' files, each a render that loads itself and some of the
// others; a file no render was worked out for may be loaded by any.
ModuleRuns random_renders(std::mt19937& random, std::size_t files, std::size_t scenes,
                          std::size_t unplaced) {
  std::vector<std::set<FileId>> loaded_by(files);
  std::bernoulli_distribution loads(0.3);
  for (FileId render = 0; render < scenes; ++render) {
    for (FileId file = 0; file < files; ++file) {
      if (file == render || loads(random)) loaded_by[file].insert(render);
    }
  }
  ModuleRuns runs;
  std::map<std::vector<FileId>, std::uint32_t> lists;
  for (FileId file = 0; file < files - unplaced; ++file) {
    std::vector<FileId> list(loaded_by[file].begin(), loaded_by[file].end());
    if (list.empty()) continue;
    const auto [at, fresh] = lists.try_emplace(list, runs.run_lists.size());
    if (fresh) runs.run_lists.push_back(list);
    runs.runs[file] = at->second;
  }
  return runs;
}

struct Shape {
  std::size_t bodies;
  double calls;    // the chance that a body calls another
  double changes;  // the chance that a body changes something itself
  std::size_t lists;
  std::size_t files;
  std::size_t scenes;
};

Graph random_graph(std::mt19937& random, const Shape& shape) {
  Graph graph;
  graph.bodies.resize(shape.bodies);
  std::bernoulli_distribution calls(shape.calls);
  std::bernoulli_distribution changes(shape.changes);
  std::bernoulli_distribution member(0.25);
  std::bernoulli_distribution calls_list(0.1);
  std::uniform_int_distribution<FileId> file(0, shape.files - 1);
  for (Graph::Body& body : graph.bodies) {
    body.changes = changes(random);
    body.file = file(random);
  }
  graph.lists.resize(shape.lists);
  for (std::vector<std::uint32_t>& list : graph.lists) {
    for (std::uint32_t v = 0; v < shape.bodies; ++v) {
      if (member(random)) list.push_back(v);
    }
  }
  for (Graph::Body& body : graph.bodies) {
    for (std::uint32_t w = 0; w < shape.bodies; ++w) {
      if (calls(random)) body.calls.push_back(w);  // itself too
    }
    std::shuffle(body.calls.begin(), body.calls.end(), random);
    for (std::uint32_t l = 0; l < shape.lists; ++l) {
      if (calls_list(random)) body.lists.push_back(l);
    }
  }
  return graph;
}

// Scenes of several files ask in turn, each of every body and list in some order, with one memo
// for all as a worker thread keeps it: every answer is reachability's for the scene's renders,
// and a question reads a body once, or once more for each list whose live bodies it found: those
// are judged under the whole view, whose answers take the place of the scene's in the memo.
TEST(JudgementMemo, RandomCallGraphsAnswerAsReachabilityAndReadEachBodyOnceAQuestion) {
  // Below the depth bound: no reading goes as deep as 64 bodies and lists.
  const std::vector<Shape> shapes = {
      {1, 1.0, 0.0, 0, 1, 1},    {2, 0.5, 0.5, 1, 2, 1},    {12, 0.1, 0.0, 2, 3, 2},
      {20, 0.08, 0.05, 3, 4, 3}, {30, 0.05, 0.03, 4, 6, 4}, {30, 0.3, 0.02, 2, 6, 3},
      {40, 0.04, 0.1, 5, 8, 5},  {50, 0.02, 0.0, 3, 8, 6},  {50, 0.02, 0.01, 3, 8, 6},
  };
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    for (unsigned seed = 0; seed < 60; ++seed) {
      SCOPED_TRACE("shape " + std::to_string(s) + ", seed " + std::to_string(seed));
      const Shape& shape = shapes[s];
      std::mt19937 random(seed * 7919 + static_cast<unsigned>(s));
      const Graph graph = random_graph(random, shape);
      const ModuleRuns renders = random_renders(random, shape.files, shape.scenes, seed % 2);
      JudgementMemo memo;
      Reader reader(graph, memo, renders);
      // A view with no scene's file loads every file; each scene's own view is kept across its
      // questions, and a scene may come back.
      std::vector<std::optional<FileId>> anchors = {std::nullopt};
      for (FileId scene = 0; scene < shape.scenes; ++scene) anchors.push_back(scene);
      std::uniform_int_distribution<std::size_t> pick(0, anchors.size() - 1);
      for (std::size_t i = 0; i < shape.scenes; ++i) anchors.push_back(anchors[pick(random)]);
      std::shuffle(anchors.begin(), anchors.end(), random);
      std::map<std::optional<FileId>, RenderView> views;
      for (const std::optional<FileId> anchor : anchors) {
        RenderView& view = views[anchor];
        view.anchor = anchor;
        const Truth truth = reachability(graph, renders, anchor);
        std::vector<std::uint32_t> asked(graph.bodies.size() + graph.lists.size());
        for (std::uint32_t i = 0; i < asked.size(); ++i) asked[i] = i;
        std::shuffle(asked.begin(), asked.end(), random);
        for (const std::uint32_t i : asked) {
          Question question(memo, view, renders, graph.bodies.size());
          const int lives = reader.lives_found();
          if (i < graph.bodies.size()) {
            ASSERT_EQ(reader.body(question, i), truth.bodies[i]) << "body " << i;
          } else {
            const std::uint32_t l = i - static_cast<std::uint32_t>(graph.bodies.size());
            ASSERT_EQ(reader.list(question, l), truth.lists[l]) << "list " << l;
          }
          const int once = 1 + reader.lives_found() - lives;
          ASSERT_LE(*std::max_element(question.reads.begin(), question.reads.end()), once);
        }
      }
    }
  }
}

// A body's answer is kept for the thread: asked again, by the same scene or under any view, a
// body whose answer held is not read again, so questions over a graph of cycles read it a few
// times in all however often it is asked.
TEST(JudgementMemo, KeptAnswersAreNotReadAgain) {
  for (unsigned seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const Graph graph = random_graph(random, {40, 0.06, 0.02, 0, 1, 1});
    const ModuleRuns renders;
    JudgementMemo memo;
    RenderView view;
    Reader reader(graph, memo, renders);
    for (int round = 0; round < 5; ++round) {
      for (std::uint32_t v = 0; v < graph.bodies.size(); ++v) {
        Question question(memo, view, renders, graph.bodies.size());
        reader.body(question, v);
      }
    }
    EXPECT_LE(reader.total_reads(), 2 * graph.bodies.size());
  }
}

// Past 64 bodies read one inside another the innermost may change something, and none of the
// judgements above it keeps that answer: the same chain asked from within the bound answers no.
TEST(JudgementMemo, TheDepthBoundAnswersYesAndKeepsNothingAboveIt) {
  Graph graph;
  graph.bodies.resize(100);
  for (std::uint32_t v = 0; v + 1 < graph.bodies.size(); ++v) graph.bodies[v].calls = {v + 1};
  const ModuleRuns renders;
  JudgementMemo memo;
  RenderView view;
  Reader reader(graph, memo, renders);
  Question head(memo, view, renders, graph.bodies.size());
  EXPECT_TRUE(reader.body(head, 0));
  EXPECT_TRUE(memo.known.empty());
  Question within(memo, view, renders, graph.bodies.size());
  EXPECT_FALSE(reader.body(within, 50));
  Question again(memo, view, renders, graph.bodies.size());
  EXPECT_FALSE(reader.body(again, 0));
  EXPECT_EQ(std::count(again.reads.begin(), again.reads.end(), 1), 50);
}

}  // namespace
