/*
 * Tests how the output format and the use of colour are chosen from the options and the console.
 * The format is resolved first, and the resolved value then feeds the decision on plain output. A
 * fake console supplies the answers and counts the questions, so the tests check both the result
 * and that nothing needless is asked.
 */
#include "application/output_mode.hpp"

#include <gtest/gtest.h>

namespace vesk::application {
namespace {

// A fake console that counts how often each query runs.
struct FakeConsole {
  // The query lambdas capture nothing and read these statics, so every console made here shares
  // one state. Another call to make changes the answers of earlier consoles and resets the counts.
  static inline bool terminal = false;
  static inline bool no_color = false;
  static inline int terminal_queries = 0;
  static inline int env_queries = 0;
  static ConsoleQueries make(bool is_terminal, bool has_no_color) {
    terminal = is_terminal;
    no_color = has_no_color;
    terminal_queries = env_queries = 0;
    // The comma operator counts the query first and then returns the fixed answer.
    return ConsoleQueries{[] { return ++terminal_queries, terminal; },
                          [] { return ++env_queries, no_color; }};
  }
};

TEST(OutputMode, DecisionTable) {
  struct Row {
    std::optional<reporting::OutputFormat> format;
    ColorMode color;
    bool no_color;
    bool terminal;
    reporting::OutputFormat written;
    bool plain;
  };
  using F = reporting::OutputFormat;
  using C = ColorMode;
  // Without a format, a terminal gets Rich and anything else Concise; a given format is kept as it
  // is. Always and Never settle colour on their own, even against NO_COLOR. Under Auto, colour
  // needs Rich output, a terminal and no NO_COLOR.
  const Row rows[] = {
      {std::nullopt, C::Auto, false, true, F::Rich, false},
      {std::nullopt, C::Auto, true, true, F::Rich, true},
      {std::nullopt, C::Auto, false, false, F::Concise, true},
      {std::nullopt, C::Always, true, true, F::Rich, false},
      {std::nullopt, C::Always, true, false, F::Concise, false},
      {std::nullopt, C::Never, false, true, F::Rich, true},
      {std::nullopt, C::Never, false, false, F::Concise, true},
      {F::Rich, C::Auto, false, true, F::Rich, false},
      {F::Rich, C::Auto, false, false, F::Rich, true},
      {F::Rich, C::Auto, true, true, F::Rich, true},
      {F::Rich, C::Always, true, false, F::Rich, false},
      {F::Rich, C::Never, false, true, F::Rich, true},
      {F::Json, C::Auto, false, true, F::Json, true},
      {F::Github, C::Never, false, true, F::Github, true},
      {F::Sarif, C::Always, false, false, F::Sarif, false},
  };
  for (const Row& r : rows) {
    auto console = FakeConsole::make(r.terminal, r.no_color);
    const reporting::OutputFormat written = resolve_output_format(r.format, console);
    EXPECT_EQ(written, r.written);
    // Takes the resolved format, not the requested one, which may be empty.
    EXPECT_EQ(output_is_plain(r.color, written, console), r.plain);
  }
}

TEST(OutputMode, QueriesOnlyWhatTheDecisionNeeds) {
  // Both answers are true and the counts add up from here to the end of the test.
  auto console = FakeConsole::make(true, true);
  output_is_plain(ColorMode::Always, reporting::OutputFormat::Rich, console);
  output_is_plain(ColorMode::Never, reporting::OutputFormat::Rich, console);
  output_is_plain(ColorMode::Auto, reporting::OutputFormat::Concise, console);
  EXPECT_EQ(FakeConsole::env_queries, 0);
  EXPECT_EQ(FakeConsole::terminal_queries, 0);
  output_is_plain(ColorMode::Auto, reporting::OutputFormat::Rich, console);  // NO_COLOR decides
  EXPECT_EQ(FakeConsole::env_queries, 1);
  EXPECT_EQ(FakeConsole::terminal_queries, 0);
  resolve_output_format(reporting::OutputFormat::Full, console);
  EXPECT_EQ(FakeConsole::terminal_queries, 0);
}

}  // namespace
}  // namespace vesk::application
