// Developer tool: prints each file's syntax tree exactly as CPython 3.12's
// ast.dump(ast.parse(source), include_attributes=True) does, or "error: LINE:COL: message".
// With several files, each result follows a line "==> FILE <==".
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "python/dump.hpp"
#include "python/parser.hpp"
#include "source/decode.hpp"

namespace {

// 1-based line and column (in characters) of a byte offset.
std::pair<std::size_t, std::size_t> line_col(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t col = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    // Continuation bytes have the form 10xxxxxx and add no column, so after a two-byte character
    // at the start of a line the column is 2.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++col;
  }
  return {line, col};
}

int dump_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fmt::print("error: 1:1: cannot read file\n");
    return 1;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto decoded = vesk::source::decode_source(bytes);
  if (!decoded.ok()) {
    fmt::print("error: 1:1: {}\n", decoded.error());
    return 1;
  }
  // Parser offsets index this decoded text, which may differ from the raw bytes, so both the
  // position lookup and the dump take it.
  const std::string& text = decoded.value().text;
  auto tree = vesk::python::parse_module(text);
  if (!tree.ok()) {
    auto [line, col] = line_col(text, tree.error().offset);
    fmt::print("error: {}:{}: {}\n", line, col, tree.error().message);
    return 1;
  }
  std::string out = vesk::python::ast_dump(tree.value().root(), text);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: vesk-pyast FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (argc > 2) fmt::print("==> {} <==\n", argv[i]);
    // Pushes the header out before the file is processed, so it is still shown if the process dies
    // while parsing.
    std::fflush(stdout);
    // A failed file sets the exit status to 1 but does not stop the ones after it.
    if (dump_file(argv[i]) != 0) status = 1;
  }
  return status;
}
