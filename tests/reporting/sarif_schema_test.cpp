// SARIF logs validated against the SARIF 2.1.0 schema with ajv under Node. Skipped when Node is
// missing or ajv cannot be installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reporting/diagnostics.hpp"
#include "reporting/sarif.hpp"
#include "support/e2e.hpp"

namespace vesk::reporting {
namespace {

using rules::Severity;
using testing::diagnostic;
using testing::span;

// The exit status is 0 only if the shell finds node and node runs. The output is discarded, so the
// probe adds nothing to the test log.
bool node_available() { return std::system("node --version >/dev/null 2>&1") == 0; }

// A node_modules folder holding ajv and ajv-formats, installed beside the test executable (in
// the build tree) on first use.
std::optional<std::filesystem::path> validator_modules() {
  // With an error code read_symlink does not throw: where /proc/self/exe does not exist, the
  // function returns nullopt and the test is skipped.
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const auto prefix = executable.parent_path() / "node_tools";
  const auto modules = prefix / "node_modules";
  // This one file serves as the mark of an earlier install. When it exists, npm is not run, so
  // later runs need no network.
  if (std::filesystem::exists(modules / "ajv-formats" / "package.json")) return modules;
  // The time limit keeps a stalled download from hanging the test run, and the fixed package
  // versions keep the verdict from changing with new releases.
  const std::string install =
      "timeout 180 npm install --no-save --no-audit --no-fund --silent --prefix '" +
      prefix.string() + "' ajv@8.20.0 ajv-formats@3.0.1 >/dev/null 2>&1";
  if (std::system(install.c_str()) != 0) return std::nullopt;
  // An exit status of 0 from npm is not enough: the folder is returned only if the mark tested
  // above is now there.
  if (!std::filesystem::exists(modules / "ajv-formats" / "package.json")) return std::nullopt;
  return modules;
}

TEST(SarifSchema, LogsValidate) {
  if (!node_available()) GTEST_SKIP() << "node not found";
  const auto modules = validator_modules();
  if (!modules) GTEST_SKIP() << "ajv could not be installed";

  // A separate copy gets the related location, so the second log still holds the same finding
  // without it.
  auto with_explanation = testing::malformed_suppression();
  with_explanation.related_locations.push_back({"b.py", span(2, 1, 2, 3), "here"});
  // The three logs are a run with no findings, a run with one, and a mix with awkward paths, an
  // unknown rule ID, an empty message and control characters.
  const std::vector<std::vector<rules::Diagnostic>> logs{
      {},
      {testing::malformed_suppression()},
      {
          diagnostic("MLC000", Severity::Error, "a,b:c.py", span(1, 1, 1, 1), "cannot decode"),
          diagnostic("MLC104", Severity::Info, "/outside/x.py", span(3, 2, 7, 9), "q\"\n\x1b"),
          diagnostic("MLP201", Severity::Warning, "scenes/intro.py", span(10, 4, 10, 4), ""),
          diagnostic("ZZZ999", Severity::Warning, "../up.py", span(1, 1, 2, 1), "unknown rule"),
          diagnostic("MLC000", Severity::Error, "with space.py", span(1, 1, 1, 1), "m"),
          diagnostic("MLC000", Severity::Error, "pct%s.py", span(1, 1, 1, 1), "m"),
          diagnostic("MLC000", Severity::Error, "a:1.py", span(1, 1, 1, 1), "m"),
          diagnostic("MLC000", Severity::Error, "\xC3\xA9/[x].py", span(1, 1, 1, 1), "m"),
          with_explanation,
      },
  };
  // Paths with blanks, "%", ":" or non-ASCII characters are valid URI references only once
  // percent-encoded.
  testing::TempProject dir({}, false);
  const std::string data = VESK_TEST_DATA;
  // NODE_PATH lets the script, which lies in the test data folder, load modules installed in the
  // build tree.
  std::string command = "NODE_PATH='" + modules->string() + "' node '" + data +
                        "/validate_sarif.js' '" + data + "/sarif-2.1.0.json'";
  // The loop only writes the logs and adds their paths to the command, so Node starts once for all
  // of them.
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const std::string name = "log" + std::to_string(i) + ".sarif";
    dir.write(name, sarif::write_sarif(logs[i], "0.3.0"));
    command += " '" + dir.path(name).string() + "'";
  }
  const std::string report = dir.path("errors.txt").string();
  // The order of the redirections matters: 2>&1 comes after the file, so both streams end up in
  // the report that is printed on failure.
  const int status = std::system((command + " >'" + report + "' 2>&1").c_str());
  std::ifstream errors(report);
  const std::string text((std::istreambuf_iterator<char>(errors)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << text;
}

}  // namespace
}  // namespace vesk::reporting
