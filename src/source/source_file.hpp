#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "diagnostics/span.hpp"
#include "python/ast.hpp"
#include "python/token.hpp"
#include "source/file_id.hpp"
#include "source/limits.hpp"
#include "source/lines.hpp"

namespace vesk::source {

struct SourceComment {
  std::string text;  // from "#" to the end of its line, line break excluded
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::size_t line = 1;   // 1-based
  bool own_line = false;  // only Unicode white space before it on its line

  bool operator==(const SourceComment&) const = default;
};

// One file to load: its path, and its contents when the caller has read them already.
struct SourceInput {
  std::filesystem::path path;
  std::optional<std::string> bytes;
};

// One loaded Python file. Loading never fails: a file that cannot be read, decoded, kept within
// the limits or parsed still becomes a record, with `load_error` set and no `module`.
struct SourceFile {
  FileId file_id = 0;
  std::filesystem::path path;  // as the caller gave it
  std::string display_path;
  // The display path with the names' own bytes when some name is not UTF-8; empty otherwise
  // (see source::byte_display_path).
  std::string byte_path;
  // Names this file among the run's files, as rules::file_key names a finding's file.
  std::string_view file_key() const { return byte_path.empty() ? display_path : byte_path; }
  std::string text;  // decoded UTF-8, without byte-order mark; empty when undecodable
  std::string encoding = "unknown";
  // The bytes as read, kept only for an encoding other than UTF-8, where the text alone cannot
  // give them back: fixes splice their edits into these.
  std::string legacy_bytes;
  bool byte_order_mark = false;
  NewlineStyle newline = NewlineStyle::Lf;
  std::vector<std::uint32_t> line_starts{0};
  std::vector<python::Token> tokens;
  std::vector<SourceComment> comments;
  std::optional<python::SyntaxTree> module;     // present exactly when load_error is absent
  std::optional<rules::Diagnostic> load_error;  // the MLC000 finding of an unanalyzable file

  // Reads the file (symbolic links followed) and builds the record.
  static SourceFile load(FileId file_id, const std::filesystem::path& root,
                         const std::filesystem::path& path);
  static SourceFile from_bytes(FileId file_id, const std::filesystem::path& root,
                               const std::filesystem::path& path, std::string_view bytes);
  // The same, but UTF-8 text keeps the buffer of `bytes` instead of a copy.
  static SourceFile from_owned_bytes(FileId file_id, const std::filesystem::path& root,
                                     const std::filesystem::path& path, std::string&& bytes);
  // The record of a file that cannot be read or decoded, or is too large.
  static SourceFile unanalyzable(FileId file_id, const std::filesystem::path& root,
                                 const std::filesystem::path& path, std::string message);

  SourcePosition position_at(std::size_t offset) const {
    return source::position_at(text, line_starts, offset);
  }
  std::string_view slice(std::size_t start, std::size_t end) const {
    return source::slice(text, start, end);
  }
  std::string_view line_text(std::size_t line) const {
    return source::line_text(text, line_starts, line);
  }

 private:
  static SourceFile build(FileId file_id, const std::filesystem::path& root,
                          const std::filesystem::path& path, std::string_view bytes,
                          std::string* owned);
};

// A source that parsed, with its module.
struct ParsedModule {
  const SourceFile* file = nullptr;
  const python::Module* module = nullptr;
  FileId id = 0;
};

// Every source of one command, in load order; a FileId stays valid for the manager's life.
struct SourceManager {
  std::filesystem::path root;
  std::vector<SourceFile> files;

  // Loads every input on the worker pool and appends the records in input order; returns their
  // FileIds.
  std::vector<FileId> load_all(std::span<const SourceInput> inputs);
  // The same, but each input's bytes move into its record (no copy of a UTF-8 file; the input
  // is left without bytes), for callers that need the inputs no more.
  std::vector<FileId> load_all_taking(std::span<SourceInput> inputs);

  const SourceFile& file(FileId id) const;

  // Every file that has a parsed module, in FileId order.
  std::vector<ParsedModule> parsed_modules() const;

  // A secondary location of a finding: the byte range [start, end) of a file.
  rules::RelatedLocation related_location(FileId file, std::uint32_t start, std::uint32_t end,
                                          std::string message) const;

 private:
  std::vector<FileId> append(std::vector<SourceFile>&& loaded);
};

// The public token stream of `text` up to its first lexical error (the error itself is left to
// the parser).
std::vector<python::Token> collect_tokens(std::string_view text);

std::vector<SourceComment> collect_comments(std::string_view text,
                                            std::span<const python::Token> tokens,
                                            const std::vector<std::uint32_t>& line_starts);

// The first admission limit the token stream exceeds, in token order.
std::optional<SourceLimitError> check_token_limits(std::span<const python::Token> tokens);

// The MLC000 finding of a file that cannot be analyzed.
rules::Diagnostic load_error_diagnostic(std::string display_path, SourceSpan span,
                                        std::string message);

// Loads one input as load_all does.
SourceFile load_job(FileId file_id, const std::filesystem::path& root, const SourceInput& input);
// The same, moving the input's bytes into the record.
SourceFile take_job(FileId file_id, const std::filesystem::path& root, SourceInput& input);

}  // namespace vesk::source
