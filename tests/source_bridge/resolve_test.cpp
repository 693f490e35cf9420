// Requests resolved against a real snapshot: every rejection a small scene can provoke, with
// the anchor each carries, and the candidates of the three operations.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "application/snapshot.hpp"
#include "source_bridge/resolve.hpp"
#include "support/e2e.hpp"

namespace {

namespace app = vesk::application;
namespace sb = vesk::source_bridge;
namespace json = vesk::util::json;
using vesk::testing::TempProject;

// The tests look objects up by these exact texts and plays by their order, so a change here moves
// the expected results. `c` has one shift with a plain argument, `d` is bound to a second object
// before its shift, and `e` is never shifted. The first `run_time` is a literal, the second is a
// call. The final `wait` counts as the third play.
const char* const kScene = R"(from manim import *


class Intro(Scene):
    def construct(self):
        c = Circle(radius=1)
        c.shift(LEFT)
        d = Dot()
        d = Square()
        d.shift(UP)
        e = Dot(radius=0.2)
        self.add(e)
        values = [1]
        self.play(FadeIn(c), run_time=1, rate_func=linear)
        self.play(FadeIn(c), run_time=len(values))
        self.wait()
)";

class Resolution : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = std::make_unique<TempProject>(TempProject::Files{{"scene.py", kScene}});
    auto loaded = app::load_project_snapshot(project_->root(), std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt);
    ASSERT_TRUE(loaded.ok());
    // Kept on the heap for the whole test, because `plays_` points into the document it owns.
    snapshot_ = std::make_unique<app::ProjectSnapshot>(std::move(loaded).value());
    const json::Value& document = snapshot_->static_facts.document;
    // Keys each object by the source text of its allocation, so that tests can name it without
    // knowing its ID. `FadeIn(c)` occurs twice in the scene and the later one in document order
    // overwrites the other; give a new object its own text if a test must tell it apart.
    for (const json::Value& object : *document.get("objects")->as_array()) {
      const json::Value& range = *object.get("allocation_anchor")->get("utf8_byte_range");
      const auto start = *range.get("start")->as_unsigned();
      // The anchor holds byte offsets with an exclusive end, while `substr` wants a length, hence
      // end minus start.
      const std::string text =
          std::string(kScene).substr(start, *range.get("end")->as_unsigned() - start);
      objects_[text] = *object.get("id")->as_string();
    }
    for (const json::Value& play : *document.get("plays")->as_array()) {
      plays_.push_back(&play);
    }
    // The document's own order of plays need not follow the source. Sorting by the start of the
    // call makes index 0 the play with the literal `run_time`, 1 the one with `len(values)` and 2
    // the wait.
    std::sort(plays_.begin(), plays_.end(), [](const json::Value* a, const json::Value* b) {
      return *a->get("call_anchor")->get("utf8_byte_range")->get("start")->as_unsigned() <
             *b->get("call_anchor")->get("utf8_byte_range")->get("start")->as_unsigned();
    });
  }

  // Fills in the real snapshot ID and leaves the schema version at its default, so the result is
  // acceptable until a test spoils one field.
  sb::PatchRequest request(std::string target, sb::PatchOperation operation) const {
    sb::PatchRequest r;
    r.snapshot_id = *snapshot_->static_facts.document.get("snapshot")->get("id")->as_string();
    r.target_id = std::move(target);
    r.operation = std::move(operation);
    return r;
  }

  // A replacement of an argument of play `index` (in source order).
  sb::PatchRequest replace(std::size_t index, sb::ArgumentSelector argument,
                           std::string replacement) const {
    // Path, content hash and byte range are copied from the play's own anchor, so the call agrees
    // with the target unless a test alters one of them. `index` is not checked here.
    const json::Value& anchor = *plays_[index]->get("call_anchor");
    sb::ReplaceLiteralArgument op;
    op.call.path = *anchor.get("path")->as_string();
    op.call.raw_content_hash = *anchor.get("raw_content_hash")->as_string();
    op.call.utf8_byte_range = {*anchor.get("utf8_byte_range")->get("start")->as_unsigned(),
                               *anchor.get("utf8_byte_range")->get("end")->as_unsigned()};
    op.argument = std::move(argument);
    op.replacement = std::move(replacement);
    return request(*plays_[index]->get("id")->as_string(), sb::PatchOperation{op});
  }

  sb::ResolutionOutcome resolve(const sb::PatchRequest& r) const {
    return sb::resolve_request(
        sb::BridgeSnapshot{snapshot_->sources, snapshot_->raw_sources, snapshot_->analysis.names,
                           snapshot_->analysis.semantics.scenes, snapshot_->static_facts},
        r);
  }

  // The rejection code, with "+anchor" when it carries one.
  std::string rejection(const sb::PatchRequest& r) const {
    // Anything other than no candidates and exactly one unknown becomes a text that equals no
    // expected code, so the comparison fails and shows it. Only the first reason of that unknown
    // is read.
    const sb::ResolutionOutcome out = resolve(r);
    if (!out.candidates.empty() || out.unknowns.size() != 1) return "(not a rejection)";
    const json::Value& reason = out.unknowns[0].get("reasons")->as_array()->front();
    return *reason.get("kind")->as_string() + (reason.get("anchor") ? "+anchor" : "");
  }

  std::unique_ptr<TempProject> project_;
  std::unique_ptr<app::ProjectSnapshot> snapshot_;
  std::map<std::string, std::string> objects_;  // allocation text -> ID
  // Points into the document held by `snapshot_`, in source order after `SetUp`.
  std::vector<const json::Value*> plays_;
};

sb::PatchOperation shift(bool insert, std::string argument) {
  if (insert) return sb::PatchOperation{sb::InsertShiftChain{std::move(argument)}};
  return sb::PatchOperation{sb::ModifyExistingShift{std::move(argument)}};
}

sb::ArgumentSelector keyword(std::string name) {
  return sb::ArgumentSelector{sb::KeywordSelector{std::move(name)}};
}

TEST_F(Resolution, Rejections) {
  // Stops the test before `replace` indexes a play that is not there.
  ASSERT_EQ(plays_.size(), 3u);
  const std::string circle = objects_.at("Circle(radius=1)");
  sb::PatchRequest stale = request(circle, shift(true, "UP"));
  // Swaps the last character for one that surely differs, '0' becoming '1' and anything else '0',
  // so the ID keeps its length but no longer matches.
  stale.snapshot_id.back() = stale.snapshot_id.back() == '0' ? '1' : '0';
  sb::PatchRequest version = request(circle, shift(true, "UP"));
  version.schema_version = 1;
  sb::PatchRequest off_by_one = replace(0, keyword("run_time"), "2");
  // Drops the call's closing parenthesis from the range. Path and hash still agree with the
  // source, so the request gets as far as the comparison with the target's anchor.
  std::get<sb::ReplaceLiteralArgument>(off_by_one.operation.value).call.utf8_byte_range.end -= 1;
  sb::PatchRequest other_hash = replace(0, keyword("run_time"), "2");
  // Has the form of a digest but belongs to no content here; the byte range stays right, so the
  // hash alone causes the rejection.
  std::get<sb::ReplaceLiteralArgument>(other_hash.operation.value).call.raw_content_hash =
      "sha256:" + std::string(64, 'a');

  // Apart from its one defect, each request is built from the real snapshot, so the code shows
  // which check stopped it. Position 1 is not found although the first play has three arguments,
  // because only `FadeIn(c)` is positional; position 0 does exist but is not a literal.
  // `FadeIn(c)` as a target is bound to no name. The 100000 nested parentheses must end in an
  // ordinary rejection, not in exhausted recursion.
  const std::pair<sb::PatchRequest, std::string> cases[] = {
      {version, "unsupported-request-version"},
      {stale, "snapshot-mismatch"},
      {request("object:sf0:" + std::string(64, '0'), shift(true, "UP")), "missing-target"},
      {replace(0, keyword("run_time"), "RED"), "replacement-not-literal+anchor"},
      {replace(0, keyword("run_time"), "1 +"), "replacement-not-literal+anchor"},
      {other_hash, "source-precondition-failed+anchor"},
      {off_by_one, "call-not-target-anchor+anchor"},
      {replace(0, keyword("speed"), "2"), "argument-not-found+anchor"},
      {replace(0, sb::ArgumentSelector{sb::PositionSelector{1}}, "2"),
       "argument-not-found+anchor"},
      {replace(0, sb::ArgumentSelector{sb::PositionSelector{0}}, "2"),
       "dynamic-existing-argument+anchor"},
      {replace(1, keyword("run_time"), "2"), "dynamic-existing-argument+anchor"},
      {request(circle, shift(true, "(")), "invalid-replacement-expression"},
      {request(circle, shift(false, std::string(100000, '(') + "UP" + std::string(100000, ')'))),
       "invalid-replacement-expression"},
      {request(*plays_[0]->get("id")->as_string(), shift(false, "UP * 2")), "target-not-object"},
      {request(objects_.at("FadeIn(c)"), shift(false, "UP")), "binding-not-unique+anchor"},
      {request(objects_.at("Dot()"), shift(false, "UP")), "binding-reassigned-before-shift+anchor"},
      {request(objects_.at("Dot(radius=0.2)"), shift(false, "UP")), "existing-shift-not-found+anchor"},
  };
  for (const auto& [r, expected] : cases) {
    EXPECT_EQ(rejection(r), expected) << r.target_id << " " << r.operation.kind();
  }
}

TEST_F(Resolution, Candidates) {
  const std::string circle = objects_.at("Circle(radius=1)");
  const auto literal = resolve(replace(0, keyword("run_time"), " 2.5 "));
  ASSERT_EQ(literal.candidates.size(), 1u);
  const sb::PatchEdit& edit = literal.candidates[0].edits[0];
  // Only the value, not the keyword and "="; the replacement as given.
  EXPECT_EQ(edit.original_text, "1");
  EXPECT_EQ(edit.replacement, " 2.5 ");
  EXPECT_EQ(literal.candidates[0].confidence, "high");

  // `c` has a single shift, so there is one candidate with high confidence, and its edit covers
  // the argument `LEFT`, not the whole call.
  const auto modify = resolve(request(circle, shift(false, "RIGHT")));
  ASSERT_EQ(modify.candidates.size(), 1u);
  EXPECT_EQ(modify.candidates[0].edits[0].original_text, "LEFT");
  EXPECT_EQ(modify.candidates[0].confidence, "high");

  const auto insert = resolve(request(circle, shift(true, "UP")));
  ASSERT_EQ(insert.candidates.size(), 1u);
  const sb::PatchEdit& inserted = insert.candidates[0].edits[0];
  // An empty range replaces nothing: the text goes in at that offset.
  EXPECT_EQ(inserted.start, inserted.end);
  // `Circle(radius=1)` is 16 bytes long, so the 16 bytes before the insertion point must be the
  // allocation itself. The edited line then reads `c = Circle(radius=1).shift(UP)`.
  EXPECT_EQ(std::string(kScene).substr(0, inserted.start).substr(inserted.start - 16),
            "Circle(radius=1)");
  EXPECT_EQ(inserted.replacement, ".shift(UP)");
  EXPECT_EQ(inserted.original_text, "");
}

// Each existing shift costs a whole analysis when judged: past the cap they are named, not tried.
TEST(ResolutionLimits, ExistingShiftCandidatesAreCapped) {
  std::string scene = "from manim import *\n\n\nclass Many(Scene):\n    def construct(self):\n"
                      "        c = Circle()\n";
  // The count must stay above `kMaxShiftCandidates`, since the checks below read the first
  // unknown. It is repeated in the expected number of unknowns, so change both together.
  for (int i = 0; i < 70; ++i) scene += "        c.shift(UP)\n";
  const TempProject project({{"scene.py", scene}});
  auto loaded = app::load_project_snapshot(project.root(), std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt);
  ASSERT_TRUE(loaded.ok());
  const app::ProjectSnapshot& snapshot = loaded.value();
  const json::Value& document = snapshot.static_facts.document;
  sb::PatchRequest r;
  r.snapshot_id = *document.get("snapshot")->get("id")->as_string();
  for (const json::Value& object : *document.get("objects")->as_array()) {
    // Picks the object with exactly one binding candidate, the circle assigned to `c`. Had none
    // qualified, the target ID would stay unset.
    if (object.get("binding_candidates")->get("values")->as_array()->size() == 1) {
      r.target_id = *object.get("id")->as_string();
    }
  }
  r.operation = shift(false, "DOWN");
  const auto out = sb::resolve_request(
      sb::BridgeSnapshot{snapshot.sources, snapshot.raw_sources, snapshot.analysis.names,
                         snapshot.analysis.semantics.scenes, snapshot.static_facts},
      r);
  ASSERT_EQ(out.candidates.size(), sb::kMaxShiftCandidates);
  // With several shifts to choose from, a candidate is rated medium, where the sole shift in the
  // test above is rated high.
  EXPECT_EQ(out.candidates[0].confidence, "medium");
  // Each call beyond the cap gets an unknown of its own, so candidates and unknowns together
  // account for all 70 shifts.
  ASSERT_EQ(out.unknowns.size(), 70 - sb::kMaxShiftCandidates);
  EXPECT_EQ(*out.unknowns[0].get("reasons")->as_array()->front().get("kind")->as_string(),
            "shift-candidate-limit");
  // The first calls in source order are the ones proposed.
  EXPECT_LT(out.candidates.back().edits[0].start,
            *out.unknowns[0].get("reasons")->as_array()->front().get("anchor")->get(
                "utf8_byte_range")->get("start")->as_unsigned());
}

}  // namespace
