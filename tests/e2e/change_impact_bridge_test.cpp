// change-impact and source-bridge end to end: their errors, a real candidate applied in memory
// and judged, and the same bytes on one CPU and eight, over small projects and the corpus's
// example scenes.

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "support/corpus.hpp"
#include "support/e2e.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = vesk::util::json;
using vesk::testing::run_program;
using vesk::testing::run_vesk;
using vesk::testing::RunResult;
using vesk::testing::TempProject;

constexpr const char* kTaskset = "/usr/bin/taskset";

// The circle is bound to one name and shifted twice with different arguments, so a request to
// modify its shift has two possible places to edit.
const char* const kScene = R"(from manim import *


class Intro(Scene):
    def construct(self):
        c = Circle(radius=1)
        c.shift(LEFT)
        self.play(FadeIn(c), run_time=1)
        c.shift(RIGHT)
        self.wait()
)";

// Throws with both output streams in the message, so a command that printed an error instead of
// JSON fails the test with that error in view.
json::Value parsed(const RunResult& r) {
  auto value = json::parse(r.out);
  if (!value.ok()) throw std::runtime_error("not JSON: " + r.out + r.err);
  return std::move(value).value();
}

// The same command pinned to one CPU and to eight gives the same bytes.
void expect_same_on_one_and_eight_cpus(const std::vector<std::string>& args, const fs::path& cwd,
                                       std::string* out = nullptr) {
  if (::access(kTaskset, X_OK) != 0) GTEST_SKIP() << "no taskset";
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // A machine with fewer than eight CPUs uses all it has: with four online the list is 0-3, with
  // eight or more it is 0-7.
  const std::string eight = "0-" + std::to_string(online >= 8 ? 7 : online - 1);
  auto on = [&](const std::string& cpus) {
    std::vector<std::string> all{"-c", cpus, VESK_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(kTaskset, all, {.cwd = cwd});
  };
  // The one-CPU run is the reference: it must exit with 0 and leave the error stream empty before
  // its output is compared with the wider run.
  const RunResult one = on("0");
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(on(eight).out, one.out);
  if (out != nullptr) *out = one.out;
}

TEST(ChangeImpactE2e, ErrorsOfEitherSide) {
  const TempProject project({{"a.py", "x = 1\n"}});
  // Comparing a tree with itself is a valid request, answered as complete and not as an error.
  const RunResult same = run_vesk({"change-impact", "--before", ".", "--after", "."},
                                  {.cwd = project.root()});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(*parsed(same).get("completeness")->as_string(), "complete");

  const RunResult missing_after = run_vesk(
      {"change-impact", "--before", ".", "--after", "gone"}, {.cwd = project.root()});
  EXPECT_EQ(missing_after.exit_code, 2);
  EXPECT_EQ(missing_after.out, "");
  EXPECT_EQ(missing_after.err, "vesk: error: path does not exist: gone\n");
  // With both paths missing only the before side is reported, which fixes the order in which the
  // sides are checked.
  const RunResult both = run_vesk({"change-impact", "--before", "old", "--after", "gone"},
                                  {.cwd = project.root()});
  EXPECT_EQ(both.err, "vesk: error: path does not exist: old\n");
}

TEST(SourceBridgeE2e, CandidatesAreAppliedInMemoryAndJudged) {
  const TempProject project({{"scene.py", kScene}});
  const json::Value facts = parsed(run_vesk({"static-facts"}, {.cwd = project.root()}));
  const std::string snapshot = *facts.get("snapshot")->get("id")->as_string();
  std::string object;
  for (const json::Value& o : *facts.get("objects")->as_array()) {
    const auto& names = *o.get("binding_candidates")->get("values")->as_array();
    // The object is found by having exactly one candidate name, since its ID is generated and
    // cannot be written into the test. If several objects qualify, the last one is used.
    if (names.size() == 1) object = *o.get("id")->as_string();
  }
  ASSERT_FALSE(object.empty());
  const std::string request = "{\"schema_version\":0,\"snapshot_id\":\"" + snapshot +
                              "\",\"target_id\":\"" + object +
                              "\",\"operation\":{\"kind\":\"modify-existing-shift\","
                              "\"argument\":\"DOWN * 2\"}}";
  // The request is stored inside the project after the facts were taken. That must not alter the
  // snapshot, or the ID in the request would be out of date as soon as it was written; the
  // comparison of facts further down confirms it.
  project.write("request.json", request);
  std::string out;
  expect_same_on_one_and_eight_cpus({"source-bridge", ".", "--request", "request.json"},
                                    project.root(), &out);
  const json::Value answer = json::parse(out).value();
  // Two shift calls on the object: two medium candidates, the earlier first, both accepted.
  EXPECT_EQ(*answer.get("status")->as_string(), "ambiguous") << out;
  const auto& candidates = *answer.get("candidates")->as_array();
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(*candidates[0].get("edits")->as_array()->front().get("original_text")->as_string(),
            "LEFT");
  EXPECT_EQ(*candidates[1].get("edits")->as_array()->front().get("original_text")->as_string(),
            "RIGHT");
  EXPECT_EQ(*candidates[0].get("confidence")->as_string(), "medium");
  EXPECT_EQ(*candidates[0].get("validation")->get("status")->as_string(), "accepted") << out;
  // Nothing was written: the file is as it was, and the patch ID is reproducible.
  EXPECT_EQ(parsed(run_vesk({"static-facts"}, {.cwd = project.root()})), facts);
  // Repeats the command without pinning it to any CPU and compares the whole answer, so everything
  // in it has to be reproducible.
  EXPECT_EQ(run_vesk({"source-bridge", ".", "--request", "request.json"}, {.cwd = project.root()})
                .out,
            out);

  // A request written against another snapshot is answered, not refused.
  std::string stale = request;
  // The prefix snapshot:sf0: is 13 characters long, so this overwrites the first four characters
  // after it. The ID keeps its length and shape and merely names another snapshot.
  stale.replace(stale.find("snapshot:sf0:") + 13, 4, "0000");
  project.write("stale.json", stale);
  const json::Value rejected =
      parsed(run_vesk({"source-bridge", ".", "--request", "stale.json"}, {.cwd = project.root()}));
  EXPECT_EQ(*rejected.get("status")->as_string(), "unavailable");
  EXPECT_EQ(json::to_compact(*rejected.get("unknowns")),
            R"([{"reasons":[{"kind":"snapshot-mismatch"}]}])");
}

// A candidate that cannot be written back in the file's own encoding, and a project where
// another file does not parse: both answered, neither accepted.
TEST(SourceBridgeE2e, UnencodableAndUnparsableProjectsAreAnswered) {
  // The byte E9 is an accented e in Latin-1 but is not valid UTF-8 before a newline, so the file
  // can be read only by honouring its coding line.
  const std::string latin1 =
      "# -*- coding: latin-1 -*-\nfrom manim import *\n\n\nclass Intro(Scene):\n"
      "    def construct(self):\n        c = Circle()  # caf\xE9\n        c.shift(LEFT)\n"
      "        self.play(Create(c))\n";
  const TempProject project({{"scene.py", latin1}});
  const json::Value facts = parsed(run_vesk({"static-facts"}, {.cwd = project.root()}));
  std::string object;
  for (const json::Value& o : *facts.get("objects")->as_array()) {
    if (o.get("binding_candidates")->get("values")->as_array()->size() == 1) {
      object = *o.get("id")->as_string();
    }
  }
  ASSERT_FALSE(object.empty());
  // The argument is pasted into the JSON unescaped, so callers have to quote Python strings with
  // single quotes. The lambda reads facts and object by reference and keeps using the first
  // snapshot after the project changes.
  auto request = [&](const std::string& argument) {
    return "{\"schema_version\":0,\"snapshot_id\":\"" +
           *facts.get("snapshot")->get("id")->as_string() + "\",\"target_id\":\"" + object +
           "\",\"operation\":{\"kind\":\"modify-existing-shift\",\"argument\":\"" + argument +
           "\"}}";
  };
  // The three bytes are the UTF-8 form of one CJK character, which Latin-1 cannot represent. The
  // candidate is still listed, with the reason for its rejection, but the overall status is
  // unavailable.
  project.write("cjk.json", request("UP * len('\xE4\xB8\x80')"));
  const json::Value cjk =
      parsed(run_vesk({"source-bridge", ".", "--request", "cjk.json"}, {.cwd = project.root()}));
  ASSERT_EQ(cjk.get("candidates")->as_array()->size(), 1u);
  // Sorted keys put detail before kind whatever order the command wrote them in, so the text
  // comparison does not depend on member order.
  EXPECT_EQ(json::to_compact(*cjk.get("candidates")->as_array()->front().get("validation")->get(
                "reasons"),
                             json::KeyOrder::Sorted),
            R"([{"detail":"fixed text cannot be encoded as latin-1","kind":"post-edit-parse-failed"}])");
  EXPECT_EQ(*cjk.get("status")->as_string(), "unavailable");

  // The same file and target with an ASCII argument succeed, which shows that the refusal above
  // came from the new text and not from the file's encoding.
  project.write("ok.json", request("DOWN"));
  const json::Value ok =
      parsed(run_vesk({"source-bridge", ".", "--request", "ok.json"}, {.cwd = project.root()}));
  EXPECT_EQ(*ok.get("status")->as_string(), "unique");

  project.write("broken.py", "def (:\n");
  // Adding a Python file changes the project, so the snapshot ID and the object ID are read again
  // and swapped into the request. With the old snapshot ID the answer could be a snapshot
  // mismatch, and the parse check would not be reached.
  const json::Value refacts = parsed(run_vesk({"static-facts"}, {.cwd = project.root()}));
  std::string text = request("DOWN");
  const std::string old_id = *facts.get("snapshot")->get("id")->as_string();
  text.replace(text.find(old_id), old_id.size(),
               *refacts.get("snapshot")->get("id")->as_string());
  for (const json::Value& o : *refacts.get("objects")->as_array()) {
    if (o.get("binding_candidates")->get("values")->as_array()->size() == 1) {
      text.replace(text.find(object), object.size(), *o.get("id")->as_string());
    }
  }
  project.write("ok.json", text);
  const json::Value broken =
      parsed(run_vesk({"source-bridge", ".", "--request", "ok.json"}, {.cwd = project.root()}));
  ASSERT_EQ(broken.get("candidates")->as_array()->size(), 1u) << json::to_compact(broken);
  const json::Value& validation =
      *broken.get("candidates")->as_array()->front().get("validation");
  // The edit touches only scene.py, yet broken.py makes the parse check invalid: a candidate is
  // judged on the whole project, not just on the file it changes.
  EXPECT_EQ(*validation.get("parse")->as_string(), "invalid");
  EXPECT_EQ(*broken.get("status")->as_string(), "unavailable");
}

// The example scenes of the corpus, copied and edited in one place: both commands run clean and
// print the same bytes on one CPU and eight.
TEST(ChangeImpactE2e, CorpusExampleScenes) {
  const auto corpus = vesk::testing::corpus_root();
  if (!corpus) GTEST_SKIP() << "no corpus";
  const TempProject before;
  const TempProject after;
  // Both sides start as identical copies, so the single insertion below is the only difference
  // that change-impact can find.
  for (const TempProject* side : {&before, &after}) {
    fs::copy(*corpus / "manim-ce" / "example_scenes", side->root() / "example_scenes",
             fs::copy_options::recursive);
  }
  const fs::path basic = after.root() / "example_scenes" / "basic.py";
  std::string text;
  {
    // Binary mode keeps line endings as they are; a conversion on reading would alter more of the
    // file than the inserted text.
    std::ifstream in(basic, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto at = text.find("run_time=");
  ASSERT_NE(at, std::string::npos);
  // Inserting in front of the keyword keeps the call well formed: run_time=2 becomes
  // rate_func=linear, run_time=2.
  text.insert(at, "rate_func=linear, ");
  after.write("example_scenes/basic.py", text);

  std::string out;
  expect_same_on_one_and_eight_cpus(
      {"change-impact", "--before", before.root().string(), "--after", after.root().string()},
      before.root(), &out);
  const json::Value impact = json::parse(out).value();
  const auto& files = *impact.get("changed_files")->as_array();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(*files[0].get("path")->as_string(), "example_scenes/basic.py");
  EXPECT_FALSE(impact.get("affected_scenes")->as_array()->empty());

  // A literal replaced in the first play of basic.py, in source order, whose own call (not an
  // animation inside it) passes a literal run_time.
  const json::Value facts = parsed(run_vesk({"static-facts", "."}, {.cwd = before.root()}));
  std::string original;
  {
    std::ifstream in(before.root() / "example_scenes" / "basic.py", std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Tracks bracket depth through the text of one call, where depth 1 is inside the call's own
  // parentheses. In self.play(Create(c, run_time=2), run_time=x) the first run_time is at depth 2
  // and is skipped, and the second is not followed by a digit, so the result is false. With
  // run_time=1 in place of run_time=x it is true.
  auto own_literal_run_time = [](const std::string& call) {
    int depth = 0;
    for (std::size_t i = 0; i < call.size(); ++i) {
      if (call[i] == '(' || call[i] == '[' || call[i] == '{') ++depth;
      if (call[i] == ')' || call[i] == ']' || call[i] == '}') --depth;
      // The keyword and its equals sign take 9 characters, so i + 9 is the first character of the
      // value; the bounds test comes before that character is read.
      if (depth == 1 && call.compare(i, 9, "run_time=") == 0 && i + 9 < call.size() &&
          std::isdigit(static_cast<unsigned char>(call[i + 9]))) {
        return true;
      }
    }
    return false;
  };
  // Ordering by start offset makes the loop below visit the calls in source order, whatever order
  // the facts list them in. The values point into facts, which therefore has to outlive the map.
  std::map<std::uint64_t, const json::Value*> plays;  // by call start
  for (const json::Value& play : *facts.get("plays")->as_array()) {
    const json::Value& anchor = *play.get("call_anchor");
    if (*anchor.get("path")->as_string() != "example_scenes/basic.py") continue;
    plays.emplace(*anchor.get("utf8_byte_range")->get("start")->as_unsigned(), &play);
  }
  std::string request;
  for (const auto& [start, play] : plays) {
    const json::Value& anchor = *play->get("call_anchor");
    const auto end = *anchor.get("utf8_byte_range")->get("end")->as_unsigned();
    // The range counts bytes and its end is exclusive, so it indexes the raw file text directly
    // and end - start is the length of the call.
    if (!own_literal_run_time(original.substr(start, end - start))) continue;
    // The call is identified by path, content hash and byte range, copied from the play's own
    // anchor, while target_id names the play. The edit replaces just the value of the run_time
    // keyword.
    request = "{\"schema_version\":0,\"snapshot_id\":\"" +
              *facts.get("snapshot")->get("id")->as_string() + "\",\"target_id\":\"" +
              *play->get("id")->as_string() +
              "\",\"operation\":{\"kind\":\"replace-literal-argument\",\"call\":" +
              json::to_compact(json::Value(json::Object::from_members(
                  {{"path", *anchor.get("path")},
                   {"raw_content_hash", *anchor.get("raw_content_hash")},
                   {"utf8_byte_range", *anchor.get("utf8_byte_range")}}))) +
              ",\"argument\":{\"keyword\":\"run_time\"},\"replacement\":\"2.5\"}}";
    // The first suitable play is enough; if none is found, request stays empty and the assertion
    // below stops the test.
    break;
  }
  ASSERT_FALSE(request.empty());
  before.write("request.json", request);
  expect_same_on_one_and_eight_cpus({"source-bridge", ".", "--request", "request.json"},
                                    before.root(), &out);
  const json::Value answer = json::parse(out).value();
  // Checked before the candidates so that, when nothing is proposed, the failure output already
  // shows the reasons given.
  EXPECT_EQ(json::to_compact(*answer.get("unknowns")), "[]") << out;
  ASSERT_EQ(answer.get("candidates")->as_array()->size(), 1u) << out;
  EXPECT_EQ(*answer.get("status")->as_string(), "unique") << out;
}

// An object of the later of two scene classes of one name is looked for in its own scene.
TEST(SourceBridgeE2e, ObjectOfTheLaterOfTwoScenesOfOneName) {
  const TempProject project({{"scene.py",
                              "from manim import *\n\n\nclass Intro(Scene):\n"
                              "    def construct(self):\n        d = Dot()\n"
                              "        self.play(Create(d))\n\n\nclass Intro(Scene):\n"
                              "    def construct(self):\n        c = Circle()\n"
                              "        c.shift(LEFT)\n        self.play(Create(c))\n"}});
  const json::Value facts = parsed(run_vesk({"static-facts"}, {.cwd = project.root()}));
  ASSERT_EQ(facts.get("scenes")->as_array()->size(), 2u);
  std::string object;
  for (const json::Value& o : *facts.get("objects")->as_array()) {
    const json::Value& line =
        *o.get("allocation_anchor")->get("unicode_span")->get("start")->get("line");
    if (*line.as_unsigned() == 12) object = *o.get("id")->as_string();
  }
  ASSERT_FALSE(object.empty());
  project.write("request.json", "{\"schema_version\":0,\"snapshot_id\":\"" +
                                    *facts.get("snapshot")->get("id")->as_string() +
                                    "\",\"target_id\":\"" + object +
                                    "\",\"operation\":{\"kind\":\"modify-existing-shift\","
                                    "\"argument\":\"DOWN\"}}");
  const json::Value answer = parsed(
      run_vesk({"source-bridge", ".", "--request", "request.json"}, {.cwd = project.root()}));
  // The first Intro contains no shift call, so a lookup by class name that stopped there would
  // have nothing to edit. A unique answer that replaces LEFT shows that the second body was
  // searched.
  EXPECT_EQ(*answer.get("status")->as_string(), "unique") << json::to_compact(answer);
  const auto& candidates = *answer.get("candidates")->as_array();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(*candidates[0].get("edits")->as_array()->front().get("original_text")->as_string(),
            "LEFT");
}

// A literal replacement is spliced in as one argument: texts that read as a tuple only inside
// the parser's parentheses would add or remove arguments of the call.
TEST(SourceBridgeE2e, LiteralReplacementMustBeOneArgument) {
  const TempProject project({{"scene.py",
                              "from manim import *\n\n\nclass Intro(Scene):\n"
                              "    def construct(self):\n        self.wait(0)\n"}});
  const json::Value facts = parsed(run_vesk({"static-facts"}, {.cwd = project.root()}));
  // The wait call is listed among the plays, so its literal 0 can be the target of a replacement.
  ASSERT_EQ(facts.get("plays")->as_array()->size(), 1u);
  const json::Value& play = facts.get("plays")->as_array()->front();
  const json::Value& anchor = *play.get("call_anchor");
  const std::string call = json::to_compact(json::Value(json::Object::from_members(
      {{"path", *anchor.get("path")},
       {"raw_content_hash", *anchor.get("raw_content_hash")},
       {"utf8_byte_range", *anchor.get("utf8_byte_range")}})));
  struct Case {
    std::string replacement;  // as a JSON string
    std::string status;
  };
  // Spliced into self.wait(0), the text 1, 2 would pass two arguments, a blank would pass none,
  // and 1, 0) # would close the call early and comment out the real parenthesis. (1, 2) is
  // accepted because its own parentheses make it one value. The comment in the last row is
  // accepted because it ends with a newline, which leaves the closing parenthesis outside it.
  const Case cases[] = {
      {R"j(" ")j", "unavailable"},        {R"j("1, 2")j", "unavailable"},
      {R"j("1,")j", "unavailable"},       {R"j("1, 0) #")j", "unavailable"},
      {R"j("*(1,)")j", "unavailable"},    {R"j("2")j", "unique"},
      {R"j("(1, 2)")j", "unique"},        {R"j("-1.5 # why\n")j", "unique"},
  };
  for (const Case& c : cases) {
    project.write("request.json",
                  "{\"schema_version\":0,\"snapshot_id\":\"" +
                      *facts.get("snapshot")->get("id")->as_string() + "\",\"target_id\":\"" +
                      *play.get("id")->as_string() +
                      "\",\"operation\":{\"kind\":\"replace-literal-argument\",\"call\":" + call +
                      ",\"argument\":{\"position\":0},\"replacement\":" + c.replacement + "}}");
    const RunResult r =
        run_vesk({"source-bridge", ".", "--request", "request.json"}, {.cwd = project.root()});
    // A refused replacement is still an answer: the command exits with 0 and reports the refusal
    // in the status.
    ASSERT_EQ(r.exit_code, 0) << c.replacement << r.err;
    const json::Value answer = parsed(r);
    EXPECT_EQ(*answer.get("status")->as_string(), c.status) << c.replacement;
    const auto& unknowns = *answer.get("unknowns")->as_array();
    // The reason is compared only when the answer lists exactly one unknown; the status is checked
    // for every row.
    if (c.status == "unavailable" && unknowns.size() == 1) {
      EXPECT_EQ(*unknowns[0].get("reasons")->as_array()->front().get("kind")->as_string(),
                "replacement-not-literal")
          << c.replacement;
    }
  }
}

}  // namespace
