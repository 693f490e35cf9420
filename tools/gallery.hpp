#pragma once

// Manim's documentation gallery as a project: every `.. manim:: ClassName` example in the
// docstrings of a Manim source tree, one module each. The documentation runs each example's
// code block after `from manim import *`; the module does the same, and starts with a comment
// naming the docstring's file and line. Shared by `vesk-gallery`, the real-code test and the
// stage bench.
//
//   auto gallery = vesk::tools::extract_gallery(corpus / "manim-ce" / "manim");
//   vesk::tools::write_gallery(gallery.value(), dest);

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "python/ast.hpp"
#include "python/parser.hpp"
#include "python/walkers.hpp"
#include "util/result.hpp"
#include "util/text_file.hpp"

namespace vesk::tools {

struct GalleryModule {
  std::string name;  // file name in the project: `<source path, '/' as '_'>__<ClassName>.py`
  std::string text;
};

namespace gallery_detail {

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline bool is_blank(std::string_view line) { return std::all_of(line.begin(), line.end(), is_space); }
inline std::size_t indent_of(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}
inline std::string_view strip_left(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}
inline std::string_view strip_right(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}
inline bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Tabs expanded to columns of eight, as Python's str.expandtabs.
inline std::string expand_tabs(std::string_view text) {
  std::string out;
  std::size_t column = 0;
  for (char c : text) {
    if (c == '\t') {
      const std::size_t spaces = 8 - column % 8;
      out.append(spaces, ' ');
      column += spaces;
    } else {
      out.push_back(c);
      column = (c == '\n' || c == '\r') ? 0 : column + 1;
    }
  }
  return out;
}

// A docstring's lines as the documentation reads them (inspect.cleandoc, except that blank lines
// at either end stay, so that line i is the docstring's line i).
inline std::vector<std::string> docstring_lines(std::string_view value) {
  const std::string expanded = expand_tabs(value);
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (true) {
    const std::size_t newline = expanded.find('\n', from);
    lines.emplace_back(expanded.substr(from, newline - from));
    if (newline == std::string::npos) break;
    from = newline + 1;
  }
  std::size_t margin = std::string::npos;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!is_blank(lines[i])) margin = std::min(margin, indent_of(lines[i]));
  }
  if (margin == std::string::npos) margin = 0;
  lines[0] = std::string(strip_left(lines[0]));
  for (std::size_t i = 1; i < lines.size(); ++i) lines[i].erase(0, std::min(margin, lines[i].size()));
  return lines;
}

inline bool is_identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// The scene class a line `.. manim:: ClassName` names, or empty.
inline std::string_view directive_class(std::string_view line) {
  constexpr std::string_view kDirective = ".. manim::";
  line = line.substr(indent_of(line));
  if (!starts_with(line, kDirective)) return {};
  std::string_view rest = line.substr(kDirective.size());
  if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t')) return {};
  rest = strip_right(strip_left(rest));
  return is_identifier(rest) ? rest : std::string_view{};
}

// A directive inside a literal block (the text after a paragraph ending in `::`, indented
// further) is an example of the markup, not an example scene.
inline bool in_literal_block(const std::vector<std::string>& lines, std::size_t at) {
  const std::size_t indent = indent_of(lines[at]);
  for (std::size_t k = at; k-- > 0;) {
    if (is_blank(lines[k]) || indent_of(lines[k]) >= indent) continue;
    const std::string_view text = strip_right(lines[k]);
    return text.ends_with("::") && !starts_with(strip_left(text), ".. ");
  }
  return false;
}

// The code block of the directive on line `at`: the lines indented under it, without its
// options and the blank lines around them, dedented. A doctest block keeps only its code.
inline std::vector<std::string> directive_code(const std::vector<std::string>& lines,
                                               std::size_t at) {
  const std::size_t indent = indent_of(lines[at]);
  std::size_t end = at + 1;
  while (end < lines.size() && (is_blank(lines[end]) || indent_of(lines[end]) > indent)) ++end;
  while (end > at + 1 && is_blank(lines[end - 1])) --end;
  std::size_t begin = at + 1;
  while (begin < end && !is_blank(lines[begin]) && starts_with(strip_left(lines[begin]), ":"))
    ++begin;
  while (begin < end && is_blank(lines[begin])) ++begin;
  if (begin == end) return {};
  std::size_t margin = std::string::npos;
  for (std::size_t i = begin; i < end; ++i) {
    if (!is_blank(lines[i])) margin = std::min(margin, indent_of(lines[i]));
  }
  std::vector<std::string> code;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string_view line = lines[i];
    code.emplace_back(strip_right(line.substr(std::min(margin, line.size()))));
  }
  if (starts_with(code.front(), ">>> ")) {
    std::vector<std::string> doctest;
    for (const auto& line : code) {
      if (starts_with(line, ">>> ") || starts_with(line, "... ")) doctest.push_back(line.substr(4));
    }
    code = std::move(doctest);
  }
  return code;
}

inline std::size_t line_of(std::string_view text, std::size_t offset) {
  return 1 + std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
}

// The gallery modules of one source file; `relative` is its path from the source tree's root.
inline Result<std::vector<GalleryModule>, std::string> file_examples(
    std::string_view source, const std::string& relative) {
  auto tree = python::parse_module(source);
  if (!tree.ok()) return make_err(relative + ": " + tree.error().message);
  // Docstrings, and every other string standing as a statement (attribute docstrings).
  std::vector<const python::Constant*> strings;
  util::walk_statements(tree.value().module()->body, [&](const python::Stmt& statement) {
    const auto* expression = python::node_as<python::ExprStmt>(&statement);
    const auto* constant = expression ? python::node_as<python::Constant>(expression->value)
                                      : nullptr;
    if (constant != nullptr && constant->value_kind == python::ConstantKind::Str)
      strings.push_back(constant);
  });
  std::sort(strings.begin(), strings.end(),
            [](const auto* a, const auto* b) { return a->start < b->start; });

  std::string stem = relative.substr(0, relative.size() - 3);  // without ".py"
  std::replace(stem.begin(), stem.end(), '/', '_');
  std::map<std::string, int, std::less<>> seen;
  std::vector<GalleryModule> modules;
  for (const auto* constant : strings) {
    const std::vector<std::string> lines = docstring_lines(constant->text);
    const std::size_t first_line = line_of(source, constant->start);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view class_name = directive_class(lines[i]);
      if (class_name.empty() || in_literal_block(lines, i)) continue;
      const std::vector<std::string> code = directive_code(lines, i);
      if (code.empty()) continue;
      std::string name = stem + "__" + std::string(class_name);
      if (const int n = ++seen[name]; n > 1) name += "_" + std::to_string(n);
      std::string text = "# " + relative + ":" + std::to_string(first_line + i) + " " +
                         std::string(class_name) + "\n";
      if (std::find(code.begin(), code.end(), "from manim import *") == code.end())
        text += "from manim import *\n";
      for (const auto& line : code) text += line + "\n";
      modules.push_back({name + ".py", std::move(text)});
    }
  }
  return modules;
}

}  // namespace gallery_detail

// Every example of the `.py` files under `source_root` (Manim's package directory), in path
// order. Fails on a file that cannot be read or parsed.
inline Result<std::vector<GalleryModule>, std::string> extract_gallery(
    const std::filesystem::path& source_root) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::recursive_directory_iterator it(source_root, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".py") files.push_back(it->path());
  }
  if (ec) return make_err(source_root.string() + ": " + ec.message());
  std::sort(files.begin(), files.end());
  std::vector<GalleryModule> gallery;
  for (const auto& file : files) {
    auto text = util::read_text_file(file);
    if (!text.ok()) return make_err(file.string() + ": " + text.error().message());
    auto found = gallery_detail::file_examples(
        text.value(), file.lexically_relative(source_root).generic_string());
    if (!found.ok()) return make_err(std::move(found).error());
    for (auto& module : found.value()) gallery.push_back(std::move(module));
  }
  return gallery;
}

// Writes the modules into `dest` (created when missing), with a `pyproject.toml` that makes
// `dest` the project root. Fails on the first module that does not parse or cannot be written.
inline Result<Unit, std::string> write_gallery(const std::vector<GalleryModule>& gallery,
                                               const std::filesystem::path& dest) {
  std::error_code ec;
  std::filesystem::create_directories(dest, ec);
  if (ec) return make_err(dest.string() + ": " + ec.message());
  const auto write = [&](const std::string& name, std::string_view text) -> bool {
    std::ofstream out(dest / name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    return bool(out.flush());
  };
  if (!write("pyproject.toml", "[tool.vesk]\n")) return make_err(dest.string() + ": cannot write");
  for (const auto& module : gallery) {
    if (auto tree = python::parse_module(module.text); !tree.ok())
      return make_err(module.name + ": " + tree.error().message);
    if (!write(module.name, module.text)) return make_err(module.name + ": cannot write");
  }
  return Unit{};
}

}  // namespace vesk::tools
