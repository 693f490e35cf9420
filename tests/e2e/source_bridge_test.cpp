// The source-bridge command end to end: how the request file is read and refused before the
// project is loaded.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::RunResult;
using vesk::testing::TempProject;

const std::string kHex(64, 'a');

// The argument is pasted in without JSON escaping, so a quote or backslash in it would break the
// document. An empty one still gives well-formed JSON, which moves the refusal from the parser to
// the request's own checks.
std::string shift_request(const std::string& argument) {
  return "{\"schema_version\":0,\"snapshot_id\":\"snapshot:sf0:" + kHex +
         "\",\"target_id\":\"object:sf0:" + kHex +
         "\",\"operation\":{\"kind\":\"insert-shift-chain\",\"argument\":\"" + argument + "\"}}";
}

// Running from the project root lets the request be a bare file name, which the expected messages
// repeat as given.
RunResult bridge(const TempProject& project, const std::string& request) {
  return run_vesk({"source-bridge", ".", "--request", request}, {.cwd = project.root()});
}

TEST(SourceBridgeE2e, RequestFileIsRefusedBeforeTheProjectIsLoaded) {
  const TempProject project({{"a.py", "x = 1\n"}});
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // command that did so would hang.
  ASSERT_EQ(::mkfifo(project.path("fifo.json").c_str(), 0600), 0);
  {
    // Sparse: nothing of it may be read.
    const int fd = ::open(project.path("huge.json").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The cast widens before the shift: 16 << 30 is 16 GiB, which a 32-bit int cannot hold.
    ASSERT_EQ(::ftruncate(fd, off_t{16} << 30), 0);
    ::close(fd);
  }
  // One byte past the limit: 1048576 + 1.
  project.write("big.json", std::string((1 << 20) + 1, ' '));
  // The closing brace after the comma is character 21, the column the expected error gives.
  project.write("bad.json", "{\"schema_version\":0,}");
  project.write("invalid.json", shift_request(""));
  project.write("target.json", "{\"schema_version\":0,\"snapshot_id\":\"snapshot:sf0:" + kHex +
                                   "\",\"target_id\":\"animation:sf0:" + kHex +
                                   "\",\"operation\":[\"insert-shift-chain\",\"UP\"]}");
  struct Case {
    std::string request;
    std::string err;
  };
  const Case cases[] = {
      {"missing.json", "vesk: error: io error on missing.json: No such file or directory\n"},
      {"fifo.json", "vesk: error: request file fifo.json is not a regular file\n"},
      {".", "vesk: error: request file . is not a regular file\n"},
      {"huge.json", "vesk: error: request file huge.json is larger than 1 MiB\n"},
      {"big.json", "vesk: error: request file big.json is larger than 1 MiB\n"},
      {"bad.json",
       "vesk: error: invalid source bridge request JSON: trailing comma at line 1 column 21\n"},
      {"invalid.json",
       "vesk: error: invalid source bridge request: shift argument must not be empty\n"},
      {"target.json",
       "vesk: error: invalid source bridge request: target_id is not a StaticFacts v0 entity "
       "ID\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = bridge(project, c.request);
    EXPECT_EQ(r.exit_code, 2) << c.request;
    EXPECT_EQ(r.out, "") << c.request;
    // The whole stream is compared, so an extra diagnostic fails too.
    EXPECT_EQ(r.err, c.err) << c.request;
  }
  // Exactly 1 MiB is read (and then refused as JSON, not as too large).
  project.write("full.json", std::string(1 << 20, ' '));
  // All spaces, so the parser meets the end only at column 1048576, which is 1 << 20.
  EXPECT_EQ(bridge(project, "full.json").err,
            "vesk: error: invalid source bridge request JSON: EOF while parsing a value at line 1 "
            "column 1048576\n");
}

}  // namespace
