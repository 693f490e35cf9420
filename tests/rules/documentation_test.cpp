#include "rules/documentation.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "diagnostics/selectors.hpp"
#include "rules/registry.hpp"
#include "support/build_paths.hpp"
#include "util/embedded.hpp"

namespace vesk::rules {
namespace {

// Lines of a CRLF text, without their line ends; fails the test on any other line end.
std::vector<std::string_view> crlf_lines(std::string_view id, std::string_view text) {
  std::vector<std::string_view> lines;
  EXPECT_TRUE(text.ends_with("\r\n")) << id;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    EXPECT_TRUE(lf > start && text[lf - 1] == '\r') << id << ": bare LF at byte " << lf;
    std::string_view line = text.substr(start, lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    EXPECT_EQ(line.find('\r'), std::string_view::npos) << id << ": bare CR";
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

// The value of the bullet "- {label}: `{value}`…" (the text between the first pair of
// backticks), or the whole rest for "Fix".
std::optional<std::string_view> bullet(std::span<const std::string_view> lines,
                                       std::string_view label, std::size_t& from) {
  std::string prefix = "- " + std::string(label) + ": ";
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!lines[i].starts_with(prefix)) continue;
    from = i + 1;
    std::string_view rest = lines[i].substr(prefix.size());
    if (label == "Fix") return rest;
    if (!rest.starts_with('`')) return std::nullopt;
    std::size_t close = rest.find('`', 1);
    if (close == std::string_view::npos) return std::nullopt;
    return rest.substr(1, close - 1);
  }
  return std::nullopt;
}

// Every document present agrees with the registry: heading, the four bullets in order, and
// the usual opening sentence.
TEST(RuleDocumentation, DocumentsAgreeWithTheRegistry) {
  const std::set<std::string_view> other_openings = {"MLC110", "MLC116", "MLC117", "MLC126",
                                                     "MLD304", "MLP218", "MLP225", "MLP227"};
  auto documents = rule_documentation();
  ASSERT_GE(documents.size(), 2u);
  EXPECT_EQ(documents[0].id, "MLC000");
  EXPECT_EQ(documents[1].id, "MLC001");
  for (const RuleDocument& doc : documents) {
    const RuleMetadata* m = find_rule_metadata(doc.id);
    ASSERT_NE(m, nullptr) << doc.id;
    auto lines = crlf_lines(doc.id, doc.text);
    ASSERT_GE(lines.size(), 3u) << doc.id;
    std::string heading = "# " + std::string(doc.id) + ": ";
    EXPECT_TRUE(lines[0].starts_with(heading)) << doc.id;
    EXPECT_GT(lines[0].size(), heading.size()) << doc.id;
    EXPECT_EQ(lines[1], "") << doc.id;
    if (!other_openings.contains(doc.id)) {
      std::string opening = "`vesk` reports `" + std::string(doc.id) + "` when";
      EXPECT_TRUE(lines[2].starts_with(opening)) << doc.id;
    }
    std::size_t from = 0;
    EXPECT_EQ(bullet(lines, "Default severity", from), util::enum_name(m->default_severity))
        << doc.id;
    EXPECT_EQ(bullet(lines, "Minimum confidence", from), util::enum_name(m->minimum_confidence))
        << doc.id;
    EXPECT_EQ(bullet(lines, "Implementation phase", from), std::to_string(m->implementation_phase))
        << doc.id;
    EXPECT_TRUE(bullet(lines, "Fix", from).has_value()) << doc.id;
  }
}

TEST(RuleDocumentation, OnlyReservedIdsHaveDocuments) {
  std::size_t markdown = 0;
  for (const auto& file : util::embedded_files()) {
    if (!file.name.ends_with(".md")) continue;
    ++markdown;
    std::string_view id = file.name.substr(0, file.name.size() - 3);
    EXPECT_TRUE(is_reserved_rule_id(id)) << file.name;
  }
  EXPECT_EQ(markdown, rule_documentation().size());
}

TEST(RuleDocumentation, KnownSizes) {
  EXPECT_EQ(find_rule_documentation("MLC001")->size(), 902u);
  EXPECT_EQ(find_rule_documentation("MLC000")->size(), 6677u);
  EXPECT_FALSE(find_rule_documentation("mlc001").has_value());
  EXPECT_FALSE(find_rule_documentation("MLC001.md").has_value());
}

TEST(ExplainRule, Answers) {
  std::string mlc001(*find_rule_documentation("MLC001"));
  struct Case {
    std::string argument;
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"MLC001", true, mlc001},
      {"mlc001", true, mlc001},
      {"Mlc001", true, mlc001},
      {" MLC001", false, "unknown rule:  MLC001"},
      {"MLC001 ", false, "unknown rule: MLC001 "},
      {"mlx999", false, "unknown rule: mlx999"},
      {"mlc130", false, "unknown rule: mlc130"},
      {"MLC10", false, "unknown rule: MLC10"},
      {"", false, "unknown rule: "},
      // Only ASCII letters are upper-cased: a dotless ı never becomes I.
      {"ml\xC4\xB1"
       "001",
       false,
       "unknown rule: ml\xC4\xB1"
       "001"},
  };
  for (const auto& c : cases) {
    auto answer = explain_rule(c.argument);
    ASSERT_EQ(answer.ok(), c.ok) << c.argument;
    EXPECT_EQ(c.ok ? answer.value() : answer.error(), c.text) << c.argument;
  }
  // A rule not built yet gets the not-implemented answer, in any letter case; which rules are
  // still reserved changes as they get built, so the first one stands for them.
  for (const auto& rule : all_rules()) {
    const RuleMetadata& m = rule->metadata();
    if (m.status != RuleStatus::Reserved) continue;
    std::string lower(m.id);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto answer = explain_rule(lower);
    ASSERT_TRUE(answer.ok()) << lower;
    EXPECT_EQ(answer.value(), std::string(m.id) +
                                  " is reserved and not implemented yet (planned for phase " +
                                  std::to_string(*planned_phase(m.id)) +
                                  "). It is never reported as checked.\n");
    break;
  }
}

TEST(RulesListing, Lines) {
  std::string listing = rules_listing();
  ASSERT_TRUE(listing.ends_with('\n'));
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < listing.size();) {
    std::size_t end = listing.find('\n', start);
    lines.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  // A line for every reserved ID, implemented or not.
  ASSERT_EQ(lines.size(), reserved_rule_ids().size());
  EXPECT_EQ(lines.front(), "MLC000  phase 0  implemented  Python source cannot be parsed");
  EXPECT_EQ(lines[1],
            "MLC001  phase 0  implemented  Invalid or unknown inline suppression comment");
  EXPECT_EQ(lines.back(),
            "MLR127  phase 1  implemented  Literal by-tex key cannot occur in the MathTex literal");
  for (const auto& line : lines) EXPECT_FALSE(line.empty());
}

// A rule's explanation names the section of docs/DESIGN.md that states the Manim behaviour it
// rests on, as "(DESIGN §3.2)", "(DESIGN 3.3 / 3.4)" or "(DESIGN 4.3 Animation begin)"; every
// section cited is a heading there.
TEST(RuleDocumentation, CitedDesignSectionsAreHeadings) {
  namespace fs = std::filesystem;
  const fs::path source = VESK_SOURCE_DIR;
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::set<std::string> headings;
  const std::regex heading(R"(^#+ (\d+(?:\.\d+)*)\.? )");
  std::istringstream design(read(source / "docs/DESIGN.md"));
  for (std::string line; std::getline(design, line);) {
    std::smatch m;
    if (std::regex_search(line, m, heading)) headings.insert(m[1]);
  }
  ASSERT_TRUE(headings.contains("3.1")) << "docs/DESIGN.md has no section 3.1";

  // Adjacent string literals are joined first: a citation may be split across two of them.
  const std::regex joint(R"("\s*\n\s*")");
  const std::regex citation(R"(DESIGN ((?:§?\d+\.\d+)(?:\s*/\s*§?\d+\.\d+)*))");
  const std::regex section(R"(\d+\.\d+)");
  std::size_t cited = 0;
  // The cost model's emission gates cite a section too ("DESIGN 7.3").
  for (const char* folder : {"src/rules", "src/cost"}) {
    for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string text = std::regex_replace(read(entry.path()), joint, "");
      for (std::sregex_iterator c(text.begin(), text.end(), citation), end; c != end; ++c) {
        const std::string sections = (*c)[1];
        for (std::sregex_iterator s(sections.begin(), sections.end(), section); s != end; ++s) {
          ++cited;
          EXPECT_TRUE(headings.contains(s->str()))
              << entry.path().lexically_relative(source).generic_string() << " cites DESIGN "
              << s->str() << ", which is no heading of docs/DESIGN.md";
        }
      }
    }
  }
  EXPECT_GT(cited, 0u) << "no citation found: has the form of the citations changed?";
}

}  // namespace
}  // namespace vesk::rules
