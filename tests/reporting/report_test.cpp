// The concise, full, github, JSON and SARIF formats and the writer's dispatch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reporting/diagnostics.hpp"
#include "reporting/json.hpp"
#include "reporting/report.hpp"
#include "reporting/sarif.hpp"
#include "util/json.hpp"

namespace vesk::reporting {
namespace {

using reporting::OutputFormat;
using rules::Severity;
using testing::diagnostic;
using testing::span;

// Fixed values keep the expected texts independent of the machine and the build. The root is a
// path not meant to exist, so no source text should come from disk. Plain is on; a test of styling
// has to clear it.
ReportContext context() {
  ReportContext c;
  c.tool_version = "0.3.0";
  c.project_root = ".";
  c.root = "/nonexistent-root";
  c.files_checked = 1;
  c.plain = true;
  return c;
}

// Sends each format through the common dispatch instead of calling a formatter directly. The
// default context is built anew for each call, so a test that changes its own copy affects no
// other.
std::string write(OutputFormat format, const std::vector<rules::Diagnostic>& diagnostics,
                  const ReportContext& c = context()) {
  return write_diagnostics(format, diagnostics, c);
}

// JSON and SARIF are left out because they produce a whole document even without findings, as
// their own tests show.
TEST(PlainFormats, EmptyListGivesEmptyText) {
  for (auto format : {OutputFormat::Concise, OutputFormat::Full, OutputFormat::Github}) {
    EXPECT_EQ(write(format, {}), "") << util::enum_name(format);
  }
}

TEST(Concise, OneLinePerDiagnostic) {
  // The paths are not in alphabetical order and the output keeps the order given. Just the start
  // of a span is printed, and a line break inside a message goes through unchanged.
  const std::vector<rules::Diagnostic> ds{
      diagnostic("MLC105", Severity::Warning, "scenes/intro.py", span(12, 5, 12, 9), "m"),
      diagnostic("MLC000", Severity::Error, "a.py", span(1, 1, 1, 1),
                 "cannot decode file as utf-8 (invalid byte at offset 0)"),
      diagnostic("MLP201", Severity::Info, "b.py", span(3, 2, 4, 1), "two\nlines"),
  };
  EXPECT_EQ(write(OutputFormat::Concise, ds),
            "scenes/intro.py:12:5: MLC105 warning m\n"
            "a.py:1:1: MLC000 error cannot decode file as utf-8 (invalid byte at offset 0)\n"
            "b.py:3:2: MLP201 info two\nlines\n");
}

TEST(Concise, ControlCharactersAreEscaped) {
  const std::vector<rules::Diagnostic> ds{
      diagnostic("MLC000", Severity::Error, "x\x1b]0;t\x07.py", span(1, 1, 1, 2),
                 "bad \x1b[2J\r\xc2\x9b tab\there"),
  };
  EXPECT_EQ(write(OutputFormat::Concise, ds),
            "x\\u{1b}]0;t\\u{7}.py:1:1: MLC000 error bad \\u{1b}[2J\\u{d}\\u{9b} tab\there\n");
  // Without explanation, evidence or profiles the full format adds nothing to the concise line.
  EXPECT_EQ(write(OutputFormat::Full, ds), write(OutputFormat::Concise, ds));
}

TEST(Full, ExplanationEvidenceAndProfiles) {
  // Has none of the optional parts, so it must give its headline alone, with no blank line before
  // the next finding.
  auto bare = diagnostic("MLC105", Severity::Warning, "scenes/intro.py", span(12, 5, 12, 9), "m");
  auto d = diagnostic("MLP203", Severity::Info, "s.py", span(2, 1, 2, 4), "slow");
  // CRLF counts as one break, the empty line is still indented by four spaces, and the final break
  // adds no further line. Control characters are escaped here as in messages.
  d.explanation = "a\r\nb\n\nc\x1b\n";
  // The keys are inserted out of order on purpose to check the sorting: value, key, confirmed,
  // nested come out as confirmed, key, nested, value.
  d.evidence.insert_or_assign("value", util::json::Value(3));
  d.evidence.insert_or_assign("key", util::json::Value("x\"y"));
  d.evidence.insert_or_assign("confirmed", util::json::Value(true));
  // A nested value is printed as compact JSON on one line, again with sorted keys: z goes in
  // first, but a is printed first.
  util::json::Object nested;
  nested.insert_or_assign("z", util::json::Value(1.5));
  nested.insert_or_assign("a", util::json::Value(util::json::Array{util::json::Value(nullptr)}));
  d.evidence.insert_or_assign("nested", util::json::Value(std::move(nested)));
  // Profiles are listed in the order given, not sorted: preview comes before final.
  d.applicable_profiles = {"preview", "final"};
  EXPECT_EQ(write(OutputFormat::Full, {bare, d}),
            "scenes/intro.py:12:5: MLC105 warning m\n"
            "s.py:2:1: MLP203 info slow\n"
            "    a\n"
            "    b\n"
            "    \n"
            "    c\\u{1b}\n"
            "    evidence.confirmed: true\n"
            "    evidence.key: \"x\\\"y\"\n"
            "    evidence.nested: {\"a\":[null],\"z\":1.5}\n"
            "    evidence.value: 3\n"
            "    applies to profiles: preview, final\n");
}

TEST(Github, WorkflowCommands) {
  // Commas and colons separate the properties of a workflow command, so in the path they become
  // %2C and %3A, while the message keeps them. In the message, percent signs and line breaks are
  // encoded, since a raw break would end the command. Severity info maps to notice.
  const std::vector<rules::Diagnostic> ds{
      diagnostic("MLC000", Severity::Error, "a,b:c.py", span(1, 1, 1, 1), "50% done\nnext, a: b"),
      diagnostic("MLC105", Severity::Warning, "w.py", span(3, 4, 5, 6), "w"),
      diagnostic("MLP201", Severity::Info, "i.py", span(10, 1, 10, 20), "i\r"),
  };
  EXPECT_EQ(write(OutputFormat::Github, ds),
            "::error file=a%2Cb%3Ac.py,line=1,col=1,endLine=1,endColumn=1,title=MLC000::"
            "50%25 done%0Anext, a: b\n"
            "::warning file=w.py,line=3,col=4,endLine=5,endColumn=6,title=MLC105::w\n"
            "::notice file=i.py,line=10,col=1,endLine=10,endColumn=20,title=MLP201::i%0D\n");
}

TEST(JsonReport, NoFindings) {
  // Empty lists are written as [] on the same line and their keys are kept, so a reader finds the
  // same top-level fields with or without findings.
  EXPECT_EQ(write(OutputFormat::Json, {}),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"tool_version\": \"0.3.0\",\n"
            "  \"project_root\": \".\",\n"
            "  \"profiles\": [],\n"
            "  \"diagnostics\": []\n"
            "}\n");
}

TEST(JsonReport, OneFinding) {
  auto c = context();
  // The run's profiles and the finding's applicable profiles are separate lists; they differ here
  // so that a mix-up would show.
  c.profiles = {"preview", "final"};
  auto d = testing::malformed_suppression();
  d.message = "say \"hi\"\nnow\x1f";
  d.applicable_profiles = {"preview"};
  // Empty evidence is written as {} and an absent fix as null, not left out. The keys follow a
  // fixed order, rule_id first, not the alphabet, and the comparison of the whole text pins it.
  EXPECT_EQ(write(OutputFormat::Json, {d}, c),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"tool_version\": \"0.3.0\",\n"
            "  \"project_root\": \".\",\n"
            "  \"profiles\": [\n"
            "    \"preview\",\n"
            "    \"final\"\n"
            "  ],\n"
            "  \"diagnostics\": [\n"
            "    {\n"
            "      \"rule_id\": \"MLC001\",\n"
            "      \"severity\": \"warning\",\n"
            "      \"confidence\": \"certain\",\n"
            "      \"path\": \"a.py\",\n"
            "      \"span\": {\n"
            "        \"start\": {\n"
            "          \"line\": 1,\n"
            "          \"column\": 1\n"
            "        },\n"
            "        \"end\": {\n"
            "          \"line\": 1,\n"
            "          \"column\": 15\n"
            "        }\n"
            "      },\n"
            "      \"message\": \"say \\\"hi\\\"\\nnow\\u001f\",\n"
            "      \"explanation\": \"Invalid suppression comments never suppress diagnostics.\",\n"
            "      \"evidence\": {},\n"
            "      \"applicable_profiles\": [\n"
            "        \"preview\"\n"
            "      ],\n"
            "      \"fix\": null\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(Sarif, NoFindings) {
  // Unlike the JSON report, keys are in alphabetical order at each level. The results and rules
  // arrays are present even when empty.
  EXPECT_EQ(write(OutputFormat::Sarif, {}),
            "{\n"
            "  \"$schema\": \"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
            "sarif-schema-2.1.0.json\",\n"
            "  \"runs\": [\n"
            "    {\n"
            "      \"columnKind\": \"unicodeCodePoints\",\n"
            "      \"results\": [],\n"
            "      \"tool\": {\n"
            "        \"driver\": {\n"
            "          \"informationUri\": \"https://vesk.dev\",\n"
            "          \"name\": \"vesk\",\n"
            "          \"rules\": [],\n"
            "          \"version\": \"0.3.0\"\n"
            "        }\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"version\": \"2.1.0\"\n"
            "}\n");
}

TEST(Sarif, OneFinding) {
  auto d = testing::malformed_suppression();
  d.message = "quote \" and\nline";
  // The rule's description comes from the registry, not from the finding, so changing the message
  // leaves it alone. The explanation set by the builder does not appear in this output.
  EXPECT_EQ(write(OutputFormat::Sarif, {d}),
            "{\n"
            "  \"$schema\": \"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
            "sarif-schema-2.1.0.json\",\n"
            "  \"runs\": [\n"
            "    {\n"
            "      \"columnKind\": \"unicodeCodePoints\",\n"
            "      \"results\": [\n"
            "        {\n"
            "          \"level\": \"warning\",\n"
            "          \"locations\": [\n"
            "            {\n"
            "              \"physicalLocation\": {\n"
            "                \"artifactLocation\": {\n"
            "                  \"uri\": \"a.py\"\n"
            "                },\n"
            "                \"region\": {\n"
            "                  \"endColumn\": 15,\n"
            "                  \"endLine\": 1,\n"
            "                  \"startColumn\": 1,\n"
            "                  \"startLine\": 1\n"
            "                }\n"
            "              }\n"
            "            }\n"
            "          ],\n"
            "          \"message\": {\n"
            "            \"text\": \"quote \\\" and\\nline\"\n"
            "          },\n"
            "          \"ruleId\": \"MLC001\"\n"
            "        }\n"
            "      ],\n"
            "      \"tool\": {\n"
            "        \"driver\": {\n"
            "          \"informationUri\": \"https://vesk.dev\",\n"
            "          \"name\": \"vesk\",\n"
            "          \"rules\": [\n"
            "            {\n"
            "              \"id\": \"MLC001\",\n"
            "              \"shortDescription\": {\n"
            "                \"text\": \"Invalid or unknown inline suppression comment\"\n"
            "              }\n"
            "            }\n"
            "          ],\n"
            "          \"version\": \"0.3.0\"\n"
            "        }\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"version\": \"2.1.0\"\n"
            "}\n");
}

TEST(Sarif, ResultsKeepOrderDescriptorsOncePerRule) {
  std::vector<rules::Diagnostic> ds;
  for (int i = 0; i < 10; ++i) {
    // Even numbers give MLC104 and odd ones MLP201, while each third finding is a warning. Rule
    // and severity thus vary independently: findings 0 and 2 share MLC104, yet one is a warning
    // and the other a note.
    ds.push_back(diagnostic(i % 2 ? "MLP201" : "MLC104", i % 3 ? Severity::Info : Severity::Warning,
                            "/outside/f" + std::to_string(i) + ".py",
                            span(static_cast<std::uint64_t>(i) + 1, 2, 3, 4), "m"));
  }
  // A third rule, which also brings in the one error of the run.
  ds.push_back(diagnostic("XYZ999", Severity::Error, "z.py", span(1, 1, 1, 1), "m"));
  // The text is parsed because just some fields matter here; the tests above pin the layout. The
  // parsed value stays in a local since the references taken below lead into it.
  const auto parsed = util::json::parse(write(OutputFormat::Sarif, ds));
  ASSERT_TRUE(parsed.ok());
  const auto& run = (*parsed.value().get("runs")->as_array())[0];
  const auto& results = *run.get("results")->as_array();
  // Ten findings from the loop and one added after it. The assertion stops the test before the
  // indexing below could run past the end.
  ASSERT_EQ(results.size(), 11u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(*results[i].get("ruleId")->as_string(), i % 2 ? "MLP201" : "MLC104");
    EXPECT_EQ(*results[i].get("level")->as_string(), i % 3 ? "note" : "warning");
    // An absolute path stays absolute in the uri, and the start line, i + 1, ties each result to
    // its finding.
    const auto* location = (*results[i].get("locations")->as_array())[0].get("physicalLocation");
    EXPECT_EQ(*location->get("artifactLocation")->get("uri")->as_string(),
              "/outside/f" + std::to_string(i) + ".py");
    EXPECT_EQ(*location->get("region")->get("startLine")->as_unsigned(), i + 1);
  }
  EXPECT_EQ(*results[10].get("level")->as_string(), "error");
  const auto& descriptors = *run.get("tool")->get("driver")->get("rules")->as_array();
  // Eleven results share three rules, each described once. Order of first appearance and order by
  // ID agree for this data, so the checks below do not tell them apart.
  ASSERT_EQ(descriptors.size(), 3u);
  EXPECT_EQ(*descriptors[0].get("id")->as_string(), "MLC104");
  EXPECT_EQ(*descriptors[1].get("id")->as_string(), "MLP201");
  // An ID the registry does not know is its own title.
  EXPECT_EQ(*descriptors[2].get("shortDescription")->get("text")->as_string(), "XYZ999");
  // For contrast, a rule the registry knows has a title other than its ID.
  EXPECT_NE(*descriptors[0].get("shortDescription")->get("text")->as_string(), "MLC104");
}

// A uri is an RFC 3986 reference: "/" and the unreserved characters stay as they are, every
// other byte of the path is percent-encoded.
TEST(Sarif, UrisArePercentEncoded) {
  // The hex digits are upper case, and a character outside ASCII is encoded byte by byte: é is C3
  // A9 and becomes %C3%A9. A percent sign is encoded too, or a path with %s would read as a broken
  // escape. The colon in a:1.py must be encoded, since a reader would otherwise take a for a URI
  // scheme.
  const std::pair<std::string, std::string> cases[] = {
      {"scenes/intro_2.py", "scenes/intro_2.py"},
      {"/outside/a-b~c.py", "/outside/a-b~c.py"},
      {"with space.py", "with%20space.py"},
      {"pct%s.py", "pct%25s.py"},
      {"a:1.py", "a%3A1.py"},
      {"../up/\xC3\xA9t\xC3\xA9.py", "../up/%C3%A9t%C3%A9.py"},
      {"q?#[x]@!$&'()*+,;=.py", "q%3F%23%5Bx%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D.py"},
      {"back\\slash.py", "back%5Cslash.py"},
  };
  for (const auto& [path, uri] : cases) {
    const auto parsed = util::json::parse(write(
        OutputFormat::Sarif, {diagnostic("MLC000", Severity::Error, path, span(1, 1, 1, 1), "m")}));
    ASSERT_TRUE(parsed.ok());
    const auto& result =
        (*(*parsed.value().get("runs")->as_array())[0].get("results")->as_array())[0];
    // Each document holds a single finding with a single location, hence the index 0 throughout.
    const auto* location = (*result.get("locations")->as_array())[0].get("physicalLocation");
    EXPECT_EQ(*location->get("artifactLocation")->get("uri")->as_string(), uri) << path;
  }
}

TEST(Dispatch, PlainFlagOnlyStylesRich) {
  const std::vector<rules::Diagnostic> ds{testing::malformed_suppression()};
  // Differs from the default context in the plain flag alone, so a difference in output can come
  // from nothing else.
  auto styled = context();
  styled.plain = false;
  for (auto format : {OutputFormat::Concise, OutputFormat::Full, OutputFormat::Json,
                      OutputFormat::Sarif, OutputFormat::Github}) {
    // The finding carries an explanation, so the full format is compared over more than its
    // headline.
    EXPECT_EQ(write(format, ds, styled), write(format, ds)) << util::enum_name(format);
    EXPECT_EQ(write(format, ds).find('\x1b'), std::string::npos);
  }
  // The rich format is the one that reacts to the flag: escape sequences appear with plain off and
  // are gone with it on.
  EXPECT_NE(write(OutputFormat::Rich, ds, styled).find('\x1b'), std::string::npos);
  EXPECT_EQ(write(OutputFormat::Rich, ds).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace vesk::reporting
