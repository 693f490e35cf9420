// The rich report as a person sees it: written to a real terminal (tmux), the screen shows the
// plain report's text, styled. Skipped when tmux is not installed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "reporting/diagnostics.hpp"
#include "reporting/rich.hpp"
#include "support/e2e.hpp"

namespace vesk::reporting {
namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Trailing blanks dropped from every line and empty lines from the end, as a screen shows it.
std::string screen_text(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    start = end + 1;
  }
  while (out.size() >= 2 && out.ends_with("\n\n")) out.pop_back();
  return out;
}

TEST(RichOnTerminal, ScreenShowsTheReport) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not found";
  testing::TempProject project({{"a.py", "# vesk: ignore\nfrom manim import *\nx = 1\n"}});
  auto hostile = testing::diagnostic("MLC104", rules::Severity::Error, "a.py",
                                     testing::span(3, 1, 3, 2), "clear\x1b[2J\x1b[H here");
  const std::vector<rules::Diagnostic> ds{testing::malformed_suppression(), hostile};
  project.write("styled.txt", rich::render_rich(ds, project.root(), false, 1));
  const std::string plain = rich::render_rich(ds, project.root(), true, 1);

  const std::string socket = "vesk-test-" + std::to_string(::getpid());
  const std::string tmux = "tmux -u -L " + socket + " -f /dev/null ";
  run(tmux + "new-session -d -x 80 -y 60 -s report \"cat '" + project.path("styled.txt").string() +
      "'; sleep 60\"");
  std::string screen;
  for (int i = 0; i < 100 && screen.find("rule documentation") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = run(tmux + "capture-pane -p -t report");
  }
  const std::string styled_screen = run(tmux + "capture-pane -p -e -t report");
  run(tmux + "kill-server");

  EXPECT_EQ(screen_text(screen), screen_text(plain));
  // The header's glyph and rule ID carry the warning colour and bold on screen.
  const std::string first_line = styled_screen.substr(0, styled_screen.find('\n'));
  EXPECT_NE(first_line.find("33m"), std::string::npos) << first_line;
  EXPECT_NE(first_line.find("1m"), std::string::npos) << first_line;
}

}  // namespace
}  // namespace vesk::reporting
