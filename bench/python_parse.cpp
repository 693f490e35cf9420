// Throughput of the Python tokenizer and parser, single-threaded, over a set of files:
//   bench_python_parse [--repeat N] [--list FILE] [PATH...]
// PATH is a .py file or a directory searched recursively; --list names a file holding one path
// per line. Sources are decoded first (not timed); then every file is tokenized (the public
// token stream) and parsed (tokens and tree), best of N rounds. Also prints the largest ratio of
// tree memory to source size.
//   bench_python_parse --pathological
// times the inputs that must end quickly in a syntax error or a tree: a 4 MiB nested
// expression, 10,000 chained lambdas, a 100,000-link attribute chain, and similar.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "python/parser.hpp"
#include "python/token.hpp"
#include "source/decode.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system time during a run cannot distort a result.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Source {
  std::string path;
  std::string text;
};

// A path that is not a directory is added as given, whatever its extension and even if it does not
// exist; the .py filter applies only to what the directory walk finds.
void collect(const fs::path& path, std::vector<std::string>& out) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    for (const auto& entry : fs::recursive_directory_iterator(path, ec)) {
      if (entry.is_regular_file() && entry.path().extension() == ".py")
        out.push_back(entry.path().string());
    }
  } else {
    out.push_back(path.string());
  }
}

// The result becomes the exit status: 0 when the slowest nested input parsed in under one second,
// 1 otherwise. Tokenize times are printed but do not count.
int run_pathological() {
  struct Case {
    const char* name;
    std::string text;
    bool nested = true;  // must end quickly; the others are large valid input, timed for reference
  };
  std::vector<Case> cases;
  const std::size_t mib4 = 4u << 20;
  cases.push_back({"4 MiB of nested parentheses",
                   std::string(mib4 / 2, '(') + "x" + std::string(mib4 / 2, ')')});
  cases.push_back({"4 MiB of nested unary minus", std::string(mib4, '-') + "x"});
  {
    // Nothing closes these 4,194,304 brackets, so the text runs out at full depth.
    std::string s;
    while (s.size() < mib4) s += "[";
    cases.push_back({"4 MiB of nested lists", s});
  }
  {
    // Addition groups to the left, so each new term wraps the whole sum before it. From 5 bytes,
    // at 2 bytes a step, the loop adds 2,097,150 terms and stops at 4,194,305 bytes.
    std::string s = "x = a";
    while (s.size() < mib4) s += "+a";
    cases.push_back({"4 MiB of one addition chain", s + "\n"});
  }
  {
    // Each conditional is the else branch of the one before, so the nesting runs to the right
    // until the final c.
    std::string s = "x = (";
    while (s.size() < mib4) s += "a if b else ";
    cases.push_back({"4 MiB of chained conditionals", s + "c)\n"});
  }
  {
    // Powers group to the right, the opposite of the addition chain, so the depth builds up in the
    // right operand.
    std::string s = "x = a";
    while (s.size() < mib4) s += "**a";
    cases.push_back({"4 MiB of chained powers", s + "\n"});
  }
  {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += "lambda: ";
    cases.push_back({"10,000 chained lambdas", s + "0\n"});
  }
  {
    std::string s = "a";
    for (int i = 0; i < 100000; ++i) s += ".b";
    cases.push_back({"100,000-link attribute chain", s + "\n"});
  }
  {
    std::string s = "f";
    for (int i = 0; i < 100000; ++i) s += "()";
    cases.push_back({"100,000-link call chain", s + "\n"});
  }
  {
    // After the 6-byte start each field takes 3 bytes, which gives 1,398,100 fields. They stand
    // side by side instead of inside one another, and the false below keeps their time out of the
    // exit status.
    std::string s = "x = f'";
    while (s.size() < mib4) s += "{x}";
    cases.push_back({"4 MiB f-string (1.4 million fields)", s + "'\n", false});
  }
  double worst = 0;
  std::printf("%-40s %10s %10s  %s\n", "input", "parse", "tokenize", "parse result");
  for (const Case& c : cases) {
    auto start = Clock::now();
    // The tree stays alive until the iteration ends, so freeing it falls outside both times.
    auto tree = vesk::python::parse_module(c.text);
    double parse = seconds_since(start);
    start = Clock::now();
    auto tokens = vesk::python::tokenize(c.text);
    double tokenize = seconds_since(start);
    if (c.nested) worst = std::max(worst, parse);
    // The joined message is a temporary that lives until printf returns, which keeps its c_str()
    // valid for the call.
    std::printf("%-40s %8.3f s %8.3f s  %s\n", c.name, parse, tokenize,
                tree.ok() ? "tree" : ("syntax error: " + tree.error().message).c_str());
  }
  std::printf("slowest parse of the nested inputs: %.3f s\n", worst);
  return worst < 1.0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--pathological") return run_pathological();
    if (arg == "--repeat" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number; raising that to 1 makes sure at least one
      // round replaces the 1e100 start values.
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--list" && i + 1 < argc) {
      std::ifstream list(argv[++i]);
      for (std::string line; std::getline(list, line);) {
        // Listed paths do not go through collect, so a directory in the list is not expanded.
        if (!line.empty()) paths.push_back(line);
      }
    } else {
      collect(arg, paths);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: %s [--repeat N] [--list FILE] PATH... | --pathological\n",
                 argv[0]);
    return 2;
  }
  // Directory order is unspecified; sorting fixes the order of the sources, and with it which of
  // two equally large files is reported as the largest.
  std::sort(paths.begin(), paths.end());

  std::vector<Source> sources;
  std::size_t bytes = 0;
  for (const std::string& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = vesk::source::decode_source(raw);
    if (!decoded.ok()) continue;
    // The size must be read before the next line moves the text away.
    bytes += decoded.value().text.size();
    sources.push_back({p, std::move(decoded.value().text)});
  }

  double best_tokenize = 1e100;
  double best_parse = 1e100;
  std::size_t tokens = 0;
  std::size_t accepted = 0;
  for (int round = 0; round < repeat; ++round) {
    auto start = Clock::now();
    // Starting over in each round keeps the count at one pass over the files instead of the sum of
    // the rounds.
    tokens = 0;
    for (const Source& s : sources) tokens += vesk::python::tokenize(s.text).tokens.size();
    best_tokenize = std::min(best_tokenize, seconds_since(start));

    start = Clock::now();
    accepted = 0;
    // Unlike in run_pathological, each result is a temporary freed inside the loop, so this time
    // includes releasing the trees.
    for (const Source& s : sources) accepted += vesk::python::parse_module(s.text).ok() ? 1 : 0;
    best_parse = std::min(best_parse, seconds_since(start));
  }

  double worst_ratio = 0;
  std::string worst_file;
  // Points into sources, which must not change from here on.
  const Source* largest = nullptr;
  double largest_ratio = 0;
  for (const Source& s : sources) {
    auto tree = vesk::python::parse_module(s.text);
    // The test for empty text also protects the division below.
    if (!tree.ok() || s.text.empty()) continue;
    double ratio =
        static_cast<double>(tree.value().memory_used()) / static_cast<double>(s.text.size());
    // Files of up to 65,536 bytes do not compete here; when none is larger, the ratio stays 0 and
    // the name empty. The largest file below is chosen without that limit.
    if (s.text.size() > 64 * 1024 && ratio > worst_ratio) {
      worst_ratio = ratio;
      worst_file = s.path;
    }
    if (largest == nullptr || s.text.size() > largest->text.size()) {
      largest = &s;
      largest_ratio = ratio;
    }
  }

  double mb = static_cast<double>(bytes) / 1e6;
  std::printf("files: %zu (%zu parsed), %.1f MB, %zu tokens\n", sources.size(), accepted, mb,
              tokens);
  std::printf("tokenize: %.3f s, %.1f MB/s\n", best_tokenize, mb / best_tokenize);
  std::printf("parse (tokens + tree): %.3f s, %.1f MB/s\n", best_parse, mb / best_parse);
  if (largest != nullptr) {
    std::printf(
        "tree memory / source size: largest file %s (%zu bytes) %.2fx; worst file over 64 KiB %s "
        "%.2fx\n",
        largest->path.c_str(), largest->text.size(), largest_ratio, worst_file.c_str(),
        worst_ratio);
  }
  std::printf("vesk_parse_seconds=%.6f\n", best_parse);
  return 0;
}
