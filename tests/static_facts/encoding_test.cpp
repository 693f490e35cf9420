// Hashes, entity IDs, list orders and the small fact forms of the static facts document.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "static_facts/document.hpp"
#include "static_facts/facts.hpp"
#include "static_facts/orders.hpp"
#include "static_facts/sections.hpp"
#include "util/hash.hpp"

namespace {

namespace sf = vesk::static_facts;
namespace json = vesk::util::json;
using vesk::semantic::heap::Num;

// Pins the exact text that hashes, entity IDs, sort orders, number facts and reasons take in the
// static facts document. Most tests parse a JSON literal, run one helper on it and compare compact
// text, so a changed member order, float spelling or sort rule shows up as a string difference.
// The table tests first register risks or frontiers, some of them twice, and then read the result
// through records_of. That call drains the table, so it has to come after the last registration.
// Literals must be valid JSON, since value() is taken without checking for an error.
json::Value parse(std::string_view text) { return json::parse(text).value(); }

std::string compact(const json::Value& v) { return sf::compact_text(v); }

TEST(StaticFactsIds, HashesAndIdsDigestTheCompactPreimage) {
  EXPECT_EQ(sf::tagged_content_hash(""),
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The digest covers one JSON array: a version text, the kind, then the parts in the order given.
  // The ID puts the kind and "sf0" in front of the hex digest.
  const std::string id = sf::entity_id("play", {json::Value("a"), json::Value(1)});
  EXPECT_EQ(id, "play:sf0:" + vesk::util::sha256_hex(R"(["static-facts-v0","play","a",1])"));
  // A text and an integer with the same digits, and two kinds, never share an ID.
  EXPECT_NE(sf::entity_id("play", {json::Value("1")}), sf::entity_id("play", {json::Value(1)}));
  // The kind is both the ID's prefix and an element of the digested array.
  EXPECT_NE(sf::entity_id("play", {json::Value("a")}), sf::entity_id("scene", {json::Value("a")}));
  // Object members are digested in byte order whatever their insertion order.
  EXPECT_EQ(sf::json_digest_hex(parse(R"({"b":1,"a":[2.0,"x"]})")),
            vesk::util::sha256_hex(R"({"a":[2.0,"x"],"b":1})"));
}

TEST(StaticFactsIds, BuildFingerprintIsLowerCaseOrHashed) {
  // 64 hex digits, the length of a SHA-256 digest in hex, are taken as a finished hash: they are
  // only lower-cased and tagged, not hashed again.
  const std::string upper(64, 'A');
  EXPECT_EQ(sf::semantic_build_hash(upper), "sha256:" + std::string(64, 'a'));
  EXPECT_EQ(sf::semantic_build_hash("not hex"), sf::tagged_content_hash("not hex"));
  // Hex digits alone are not enough: 63 of them are one short, so the text is hashed like any
  // other.
  EXPECT_EQ(sf::semantic_build_hash(std::string(63, 'a')),
            sf::tagged_content_hash(std::string(63, 'a')));
}

TEST(StaticFactsOrders, CanonicalOrderComparesCompactTexts) {
  // The array is copied out within this statement, because the value parse returns is a temporary
  // that ends with it.
  json::Array mixed = *parse(R"([{"k":1}, true, null, false, [1], 10, 9, -1, -2, "z", "a",
                                  {"kind":"a"}, {"kind":"a","x":1}])")
                           .as_array();
  sf::sort_by_canonical_json(mixed);
  // Bytes of the serialized text decide, not values: a quote sorts before "-", then digits, "[",
  // letters and "{". So -1 precedes -2 and 10 precedes 9. {"k":1} comes before {"kind":...} since
  // a quote is below "i", and the object with "x" precedes its shorter twin since "," is below
  // "}".
  EXPECT_EQ(compact(json::Value(mixed)),
            R"(["a","z",-1,-2,10,9,[1],false,null,true,{"k":1},{"kind":"a","x":1},{"kind":"a"}])");
}

TEST(StaticFactsOrders, KeyOrderSortsMissingKeysFirstAndIsStable) {
  json::Array list = *parse(R"([{"id":"b","n":1},{"n":2},{"id":"a"},{"id":3,"n":4},{"id":"b","n":5},
                                 "x",{"id":"Z"}])")
                          .as_array();
  // An "id" that is not a string, as in {"id":3}, and an element that is no object, as "x", count
  // as missing and keep their input order at the front. "Z" precedes "a" by byte value, and the
  // two "b" records stay in the order n 1, n 5.
  sf::sort_by_string_member(list, "id");
  EXPECT_EQ(
      compact(json::Value(list)),
      R"([{"n":2},{"id":3,"n":4},"x",{"id":"Z"},{"id":"a"},{"id":"b","n":1},{"id":"b","n":5}])");
  json::Array manifest = *parse(R"([["b.py"],[1],["a/b.py"],["a.py"],[]])").as_array();
  // [1] and [] have no text as first element, so they lead in input order. "a.py" precedes
  // "a/b.py" because "." is one byte value below "/".
  sf::sort_by_first_element(manifest);
  EXPECT_EQ(compact(json::Value(manifest)), R"([[1],[],["a.py"],["a/b.py"],["b.py"]])");
}

TEST(StaticFactsOrders, SetsDropDuplicates) {
  std::vector<std::string> ids{"b", "a", "b", "10", "9", "B"};
  // Plain byte order again: "10" before "9", and "B" before "a".
  sf::sorted_set(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"10", "9", "B", "a", "b"}));
  json::Array reasons =
      *parse(R"([{"kind":"b"},{"kind":"a"},{"kind":"b"},{"anchor":1,"kind":"b"}])").as_array();
  // Elements are equal only when their whole text is: the repeated {"kind":"b"} collapses, while
  // the one with an anchor stays.
  sf::canonical_set(reasons);
  EXPECT_EQ(compact(json::Value(reasons)),
            R"([{"anchor":1,"kind":"b"},{"kind":"a"},{"kind":"b"}])");
}

TEST(StaticFactsFacts, NumbersAndCardinalities) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One number with its expected fact and its expected repetition word; a null cardinality leaves
  // the word unchecked for that row.
  struct Case {
    Num num;
    const char* fact;
    const char* cardinality;
  };
  // Floats keep their ".0", so 2 and 2.0 remain distinct facts. JSON has no NaN or infinity: as
  // exact values they become unknown, and as an interval bound the infinity is left out. Counts up
  // to 1 give "singleton", even -5 or the interval 0 to 1. An interval is "many" when it starts at
  // 2 and has an upper bound; without one it is "maybe-many", even from 2.
  const Case cases[] = {
      {Num::exact_int(-5), R"({"status":"exact","value":-5})", "singleton"},
      {Num::exact_int(1), R"({"status":"exact","value":1})", "singleton"},
      {Num::exact_int(3), R"({"status":"exact","value":3})", "many"},
      {Num::exact_float(2.0), R"({"status":"exact","value":2.0})", "many"},
      {Num::exact_float(1.0), R"({"status":"exact","value":1.0})", "singleton"},
      {Num::exact_float(nan), R"({"reasons":[{"kind":"r"}],"status":"unknown"})", nullptr},
      {Num::exact_float(inf), R"({"reasons":[{"kind":"r"}],"status":"unknown"})", nullptr},
      {Num::interval(-inf, 3.0), R"({"status":"interval","upper_inclusive":3.0})", "maybe-many"},
      {Num::interval(0.0, 1.0),
       R"({"lower_inclusive":0.0,"status":"interval","upper_inclusive":1.0})", "singleton"},
      {Num::interval(2.0, 5.0),
       R"({"lower_inclusive":2.0,"status":"interval","upper_inclusive":5.0})", "many"},
      {Num::interval(2.0, std::nullopt), R"({"lower_inclusive":2.0,"status":"interval"})",
       "maybe-many"},
      {Num::interval(std::nullopt, std::nullopt),
       R"({"reasons":[{"kind":"r"}],"status":"unknown"})", "maybe-many"},
      {Num::symbol("n"), R"({"name":"n","status":"symbolic"})", "maybe-many"},
      {Num::unknown(), R"({"reasons":[{"kind":"r"}],"status":"unknown"})", "maybe-many"},
  };
  for (const Case& c : cases) {
    // The reason "r" is passed for every row but may appear only in facts whose status is unknown.
    EXPECT_EQ(compact(sf::num_fact(c.num, {"r"}, std::nullopt, std::nullopt)), c.fact) << c.fact;
    if (c.cardinality != nullptr) {
      EXPECT_EQ(sf::repetitions_word(c.num), c.cardinality) << c.fact;
    }
  }
  // With no reasons given, an unknown fact still carries the member, as an empty list.
  EXPECT_EQ(compact(sf::num_fact(Num::unknown(), {}, std::nullopt, std::nullopt)),
            R"({"reasons":[],"status":"unknown"})");
}

TEST(StaticFactsFacts, ReasonsAndAnchorIdentity) {
  // Related IDs are written as a set: b, a, b becomes a, b.
  EXPECT_EQ(compact(sf::unknown_reason("k", std::nullopt, sf::IdList{"b", "a", "b"}, "d")),
            R"({"detail":"d","kind":"k","related_entity_ids":["a","b"]})");
  // An empty ID list and an absent one differ: the empty list is written as [], while nullopt
  // leaves the member out.
  EXPECT_EQ(compact(sf::unknown_reason("k", std::nullopt, sf::IdList{}, std::nullopt)),
            R"({"kind":"k","related_entity_ids":[]})");
  EXPECT_EQ(compact(sf::unknown_reason("k", std::nullopt, std::nullopt, std::nullopt)),
            R"({"kind":"k"})");
  EXPECT_EQ(compact(sf::unknown_with_candidates({"y", "x", "x"}, "k", std::nullopt, std::nullopt)),
            R"({"candidates":["x","y"],"reasons":[{"kind":"k"}],"status":"unknown"})");
  // Presence takes no reason kind from the caller, so Maybe always reports "unsupported-semantics"
  // here; the tri-state form below writes the caller's own kind, "c".
  EXPECT_EQ(
      compact(sf::presence_fact(vesk::semantic::heap::Presence::Maybe, json::Value(1),
                                sf::IdList{"o"})),
      R"({"reasons":[{"anchor":1,"kind":"unsupported-semantics","related_entity_ids":["o"]}],"status":"unknown"})");
  EXPECT_EQ(
      compact(sf::tri_state_fact(vesk::semantic::heap::TriState::Maybe, "c", json::Value(1),
                                 sf::IdList{"o"})),
      R"({"reasons":[{"anchor":1,"kind":"c","related_entity_ids":["o"]}],"status":"unknown"})");
  const json::Value anchor = parse(
      R"({"path":"a.py","raw_content_hash":"h","encoding":"utf-8","byte_order_mark":false,
          "utf8_byte_range":{"start":1,"end":2}})");
  // The identity is a list of ten fixed places. Parts the anchor lacks are filled with null, so
  // the later places never shift.
  EXPECT_EQ(compact(sf::anchor_identity(anchor)),
            R"(["a.py","h","utf-8",false,1,2,null,null,null,null])");
}

// The records of a table, in ID order; the table is drained.
std::vector<json::Value> records_of(sf::EntityTable& table) {
  std::vector<json::Value> out;
  EXPECT_TRUE(table.drain([&](const json::Value& v) {
    out.push_back(v);
    return true;
  }));
  return out;
}

TEST(StaticFactsFacts, RiskTableKeepsTheFirstRegistration) {
  sf::EntityTable risks(sf::EntityTable::Repeat::KeepFirst);
  const json::Value here = parse(R"({"path":"a.py"})");
  // The first two calls agree in all but certainty, profiles and the order and repeats of their
  // related IDs, and they make one record. None of those may therefore enter the ID. The third
  // call differs in its anchor and makes a second record.
  sf::add_risk(risks, "snapshot", "dynamic-wait", "certain", here, {"b", "a"}, {"p"});
  sf::add_risk(risks, "snapshot", "dynamic-wait", "possible", here, {"a", "b", "a"}, {});
  sf::add_risk(risks, "snapshot", "dynamic-wait", "certain", parse(R"({"path":"b.py"})"),
               {"a", "b"}, {});
  const std::vector<json::Value> records = records_of(risks);
  ASSERT_EQ(records.size(), 2u);
  // Records come out in ID order, which follows a digest, so the wanted one is looked up by its
  // anchor instead of its position.
  const auto first = std::find_if(records.begin(), records.end(), [](const json::Value& r) {
    return compact(*r.get("anchor")) == R"({"path":"a.py"})";
  });
  ASSERT_NE(first, records.end());
  const json::Value& risk = *first;
  // Both values come from the first call; the repeat brought "possible" and no profiles, and
  // neither replaces nor empties them.
  EXPECT_EQ(*risk.get("certainty")->as_string(), "certain");
  EXPECT_EQ(compact(*risk.get("related_entity_ids")), R"(["a","b"])");
  EXPECT_EQ(compact(*risk.get("applicable_profiles")), R"(["p"])");
}

TEST(StaticFactsFacts, FrontiersMergeTheirReasons) {
  sf::EntityTable frontiers(sf::EntityTable::Repeat::UniteReasons);
  // Both calls describe the same frontier and differ only in reasons, so they share an ID. The
  // reasons b and then a, b unite into a, b.
  sf::add_frontier(frontiers, "s", "source", std::nullopt, {},
                   *parse(R"([{"kind":"b"}])").as_array());
  sf::add_frontier(frontiers, "s", "source", std::nullopt, {},
                   *parse(R"([{"kind":"a"},{"kind":"b"}])").as_array());
  const std::vector<json::Value> records = records_of(frontiers);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(
      compact(records.front()),
      R"({"id":")" + *records.front().get("id")->as_string() +
          R"(","kind":"source","reasons":[{"kind":"a"},{"kind":"b"}],"related_entity_ids":[]})");
  struct Case {
    const char* code;
    const char* kind;
  };
  // The last two rows, with a capital letter and a trailing space, get the same name as a null
  // code does below.
  for (const Case& c : {Case{"loop-widening", "cardinality"}, Case{"branch-join", "control-flow"},
                        Case{"unresolved-import", "name-resolution"},
                        Case{"unavailable-definition", "helper-expansion"},
                        Case{"untracked-value", "unsupported-semantics"},
                        Case{"Parse-error", "unsupported-semantics"},
                        Case{"parse-error ", "unsupported-semantics"}}) {
    const std::string code = c.code;
    EXPECT_EQ(sf::frontier_reason_name(&code), c.kind) << c.code;
  }
  EXPECT_EQ(sf::frontier_reason_name(nullptr), "unsupported-semantics");
}

TEST(StaticFactsFacts, CollectedFrontiersTakeTheOwnerAndTheFirstAnchor) {
  sf::EntityTable frontiers(sf::EntityTable::Repeat::UniteReasons);
  // Each owner has two reasons: the first sets the kind but has no anchor, the second supplies
  // anchor 7 and the related ID "r". The fact "g" is unknown without reasons and adds no frontier.
  const json::Value records = parse(R"([
    {"id":"e1","f":{"status":"unknown","reasons":[{"kind":"unresolved-import"},
                                                  {"kind":"inline-depth-cap","anchor":7,
                                                   "related_entity_ids":["r"]}]}},
    {"id":"e2","f":{"status":"unknown","reasons":[{"kind":"unresolved-import"},
                                                  {"kind":"inline-depth-cap","anchor":7,
                                                   "related_entity_ids":["r"]}]},
     "g":{"status":"unknown","reasons":[]}}])");
  sf::collect_value_frontiers(records, nullptr, frontiers, "s");
  const std::vector<json::Value> collected = records_of(frontiers);
  // The two facts "f" are identical, yet they stay apart because each owner's ID joins the related
  // IDs.
  ASSERT_EQ(collected.size(), 2u);
  for (const json::Value& frontier : collected) {
    EXPECT_EQ(*frontier.get("kind")->as_string(), "name-resolution");
    EXPECT_EQ(compact(*frontier.get("anchor")), "7");
    const std::string related = compact(*frontier.get("related_entity_ids"));
    // Either owner may come first, as the order depends on the digests in the IDs.
    EXPECT_TRUE(related == R"(["e1","r"])" || related == R"(["e2","r"])") << related;
  }
}

}  // namespace
