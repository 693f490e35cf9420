// Finding the target again in the edited snapshot: once, never, or more than once, and what a
// candidate's record says then.

#include "source_bridge/validate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/source_file.hpp"

namespace vesk::source_bridge {
namespace {

namespace json = util::json;

// Throws with the offending text, so a slip in the string builders below shows up as bad JSON and
// not as a failed match.
json::Value parse(const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) throw std::runtime_error("bad test JSON: " + text);
  return std::move(parsed).value();
}

// The values go in unescaped here and in the other builders, so they must not contain quotes or
// backslashes.
std::string scene(const std::string& id, const std::string& name) {
  return R"({"id":")" + id + R"(","qualified_name":")" + name + R"("})";
}

// A play of scene:1 whose call spans [start, end) of a.py.
std::string play(const std::string& id, int start, int end, const std::string& scene_id = "scene:1") {
  // Kind, cardinality and helper path are the same for all plays, which leaves the ID, the scene
  // and the call's range to tell them apart.
  return R"({"id":")" + id + R"(","scene_id":")" + scene_id +
         R"(","kind":"play","cardinality":"one","helper_call_path":[],)" +
         R"("call_anchor":{"path":"a.py","utf8_byte_range":{"start":)" + std::to_string(start) +
         R"(,"end":)" + std::to_string(end) + "}}}";
}

std::string document(const std::vector<std::string>& scenes, const std::vector<std::string>& plays) {
  const auto join = [](const std::vector<std::string>& items) {
    std::string out;
    // Puts a comma before each item but the first; an empty list gives an empty array.
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  };
  return R"({"snapshot":{"id":"snap"},"scenes":[)" + join(scenes) + R"(],"plays":[)" +
         join(plays) + R"(],"objects":[]})";
}

TEST(LocateTarget, MatchMissingAndAmbiguous) {
  // The edit inserts four bytes at offset 10, before the play's call at 20..30.
  const PatchEdit edit{"a.py", "", "", "1234", 10, 10};
  const std::string base =
      document({scene("scene:1", "m.Intro")}, {play("play:1", 20, 30)});
  // `target` is an ID of the base document, while `candidates` are IDs of the edited one, in the
  // order the result must list them.
  struct Case {
    std::string name;
    std::string target;
    std::string edited;
    std::string status;
    std::vector<std::string> candidates;
  };
  // IDs may change between snapshots, so a scene is found by its qualified name and a play by its
  // scene and shifted range. Four bytes inserted at 10 move the call from 20..30 to 24..34, so a
  // play still at 20..30 is a different one. The ambiguous cases list the higher ID first and
  // expect the lower first, which pins the sorted order. A target the base document lacks counts
  // as missing, not as an error.
  const std::vector<Case> cases = {
      {"scene found once", "scene:1", document({scene("scene:9", "m.Intro")}, {}), "match",
       {"scene:9"}},
      {"scene renamed", "scene:1", document({scene("scene:9", "m.Outro")}, {}), "missing", {}},
      {"scene twice", "scene:1",
       document({scene("scene:9", "m.Intro"), scene("scene:8", "m.Intro")}, {}), "ambiguous",
       {"scene:8", "scene:9"}},
      {"play moved by the edit", "play:1",
       document({scene("scene:1", "m.Intro")}, {play("play:7", 24, 34)}), "match", {"play:7"}},
      {"play where it was before the edit", "play:1",
       document({scene("scene:1", "m.Intro")}, {play("play:7", 20, 30)}), "missing", {}},
      {"play twice at its place", "play:1",
       document({scene("scene:1", "m.Intro")}, {play("play:7", 24, 34), play("play:6", 24, 34)}),
       "ambiguous", {"play:6", "play:7"}},
      {"play in another scene", "play:1",
       document({scene("scene:1", "m.Intro"), scene("scene:2", "m.Outro")},
                {play("play:7", 24, 34, "scene:2")}),
       "missing", {}},
      {"no such target", "play:0", document({scene("scene:1", "m.Intro")}, {play("play:7", 24, 34)}),
       "missing", {}},
  };
  const json::Value base_document = parse(base);
  // This empty source manager and the one operation serve all cases, so the records differ only
  // through the target and the edited document.
  const source::SourceManager parsed_sources;
  const PatchOperation operation{InsertShiftChain{}};
  for (const Case& c : cases) {
    const json::Value edited = parse(c.edited);
    const json::Value found = locate_target(base_document, edited, c.target, edit);
    std::vector<std::string> ids;
    for (const json::Value& id : *found.get("candidate_ids")->as_array()) ids.push_back(*id.as_string());
    EXPECT_EQ(*found.get("status")->as_string(), c.status) << c.name;
    // The requested ID comes back even when nothing was found.
    EXPECT_EQ(*found.get("original_id")->as_string(), c.target) << c.name;
    EXPECT_EQ(ids, c.candidates) << c.name;

    // Only a match lets the candidate through; the others name their reason.
    const json::Value record =
        validate_edited_snapshot(base_document, parsed_sources, edited, c.target, operation, edit);
    // Joins all the reasons, so that an unexpected second one fails the comparison too: a lone
    // missing target gives exactly `missing-rematch;`.
    std::string reasons;
    for (const json::Value& reason : *record.get("reasons")->as_array()) {
      reasons += *reason.get("kind")->as_string() + ";";
    }
    const std::string expected = c.status == "match"       ? ""
                                 : c.status == "ambiguous" ? "ambiguous-rematch;"
                                                           : "missing-rematch;";
    EXPECT_EQ(reasons, expected) << c.name;
    // An empty `expected` stands for a match, the one outcome that must be accepted.
    EXPECT_EQ(*record.get("status")->as_string(), expected.empty() ? "accepted" : "rejected")
        << c.name;
  }
}

}  // namespace
}  // namespace vesk::source_bridge
