/*
 * Turns the bytes of a source into a SourceFile record and collects the records in SourceManager.
 * load reads from disk, while from_bytes and from_owned_bytes start from memory; all lead to
 * build, or to unanalyzable when the read fails. build decodes first, derives the line table,
 * tokens and comments from the decoded text, checks the token limits and parses last. A refusal at
 * any of these stages becomes the record's load_error, and the record still takes its place in the
 * manager, so that a FileId stays equal to an index in files.
 */
#include "source/source_file.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "diagnostics/file_findings.hpp"
#include "python/parser.hpp"
#include "source/decode.hpp"
#include "source/display_path.hpp"
#include "source/read.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"
#include "util/unicode.hpp"

namespace vesk::source {

namespace {

using python::TokenKind;

// An empty span at the start, for errors that concern the file as a whole.
constexpr SourceSpan kFileStart{{1, 1}, {1, 1}};

// Stays at the maximum instead of wrapping to 0, where a count would seem to be within its limit
// again.
std::uint32_t saturating_increment(std::uint32_t value) {
  return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

// An unmatched closing bracket leaves the depth at 0; wrapping would make the next opening bracket
// exceed the limit.
std::uint32_t saturating_decrement(std::uint32_t value) { return value == 0 ? 0 : value - 1; }

// True for empty text, so a comment that starts in the first column counts as standing on its own
// line.
bool only_white_space(std::string_view text) {
  for (char32_t c : util::Utf8View(text)) {
    if (!util::is_white_space(c)) return false;
  }
  return true;
}

}  // namespace

// The byte path is not set here; each caller copies it from its record afterwards.
rules::Diagnostic load_error_diagnostic(std::string display_path, SourceSpan span,
                                        std::string message) {
  return rules::file_finding(rules::FileFinding::Mlc000, std::move(display_path), span,
                             std::move(message), kUnanalyzableExplanation);
}

std::vector<python::Token> collect_tokens(std::string_view text) {
  // Sized exactly: every record keeps its tokens for the whole run.
  return std::move(python::tokenize(text).tokens);
}

std::vector<SourceComment> collect_comments(std::string_view text,
                                            std::span<const python::Token> tokens,
                                            const std::vector<std::uint32_t>& line_starts) {
  std::vector<SourceComment> comments;
  for (const auto& token : tokens) {
    if (token.kind != TokenKind::Comment) continue;
    const auto it =
        std::upper_bound(line_starts.begin(), line_starts.end(), std::size_t{token.start});
    const std::size_t index = std::size_t(it - line_starts.begin()) - 1;
    const std::size_t line_start = line_starts[index];
    SourceComment comment;
    comment.text = std::string(python::token_text(text, token));
    comment.start = token.start;
    comment.end = token.end;
    comment.line = index + 1;
    // For `x = 1  # a` the text before the comment is `x = 1  `, so own_line is false.
    comment.own_line = only_white_space(text.substr(line_start, token.start - line_start));
    comments.push_back(std::move(comment));
  }
  return comments;
}

// Walks the tokens once and reports the first limit passed, with the value at that moment, which
// is one above the limit rather than the file's final count.
std::optional<SourceLimitError> check_token_limits(std::span<const python::Token> tokens) {
  using Kind = SourceLimitError::Kind;
  // line_tokens and prefix_run start afresh at each logical line; brackets and indentation carry
  // on through the whole file.
  std::uint32_t line_tokens = 0, brackets = 0, indentation = 0, prefix_run = 0;
  for (const auto& token : tokens) {
    switch (token.kind) {
      case TokenKind::Comment:
      // These change no counter, so a run of prefix operators spread over several physical lines
      // inside brackets still counts as one run.
      case TokenKind::NonLogicalNewline: continue;
      case TokenKind::Newline:
        line_tokens = 0;
        prefix_run = 0;
        continue;
      case TokenKind::Indent:
        indentation = saturating_increment(indentation);
        if (indentation > kMaxIndentationDepth)
          return SourceLimitError{Kind::IndentationDepth, indentation};
        prefix_run = 0;
        continue;
      case TokenKind::Dedent:
        indentation = saturating_decrement(indentation);
        prefix_run = 0;
        continue;
      default: break;
    }
    // Token 8192 of a logical line is accepted and token 8193 is reported. Brackets and operators
    // count as well.
    line_tokens = saturating_increment(line_tokens);
    if (line_tokens > kMaxLogicalLineTokens)
      return SourceLimitError{Kind::LogicalLineTokens, line_tokens};
    switch (token.kind) {
      // Brackets leave prefix_run as it is, because operators nested through them still add up:
      // `-(-(-x))` reaches a run of 3 before the name resets it.
      case TokenKind::Lpar:
      case TokenKind::Lsqb:
      case TokenKind::Lbrace:
        brackets = saturating_increment(brackets);
        if (brackets > kMaxBracketDepth) return SourceLimitError{Kind::BracketDepth, brackets};
        break;
      case TokenKind::Rpar:
      case TokenKind::Rsqb:
      case TokenKind::Rbrace: brackets = saturating_decrement(brackets); break;
      // Binary plus and minus are counted too, but the operand that follows resets the run, so `a
      // - b` never gets beyond 1.
      case TokenKind::Plus:
      case TokenKind::Minus:
      case TokenKind::Tilde:
      case TokenKind::Not:
        prefix_run = saturating_increment(prefix_run);
        if (prefix_run > kMaxPrefixOperatorRun)
          return SourceLimitError{Kind::PrefixOperatorRun, prefix_run};
        break;
      default: prefix_run = 0; break;
    }
  }
  return std::nullopt;
}

namespace {

// The byte path of a file whose display path replaced some bytes; empty otherwise.
std::string byte_path_of(const std::filesystem::path& root, const std::filesystem::path& path,
                         const std::string& display_path) {
  // These bytes are U+FFFD in UTF-8; a display path without it had nothing replaced, which spares
  // the second path computation.
  if (display_path.find("\xEF\xBF\xBD") == std::string::npos) return {};
  std::string bytes = source::byte_display_path(root, path);
  // A valid name may itself contain U+FFFD, in which case both paths are equal and no byte path is
  // needed.
  if (bytes == display_path) return {};
  return bytes;
}

}  // namespace

// Fills in only the file's identity and its error; no text, tokens or tree are set.
SourceFile SourceFile::unanalyzable(FileId file_id, const std::filesystem::path& root,
                                    const std::filesystem::path& path, std::string message) {
  SourceFile file;
  file.file_id = file_id;
  file.path = path;
  file.display_path = source::display_path(root, path);
  // Needs display_path, so it has to follow the line above.
  file.byte_path = byte_path_of(root, path, file.display_path);
  file.load_error = load_error_diagnostic(file.display_path, kFileStart, std::move(message));
  file.load_error->byte_path = file.byte_path;
  return file;
}

namespace {

// True when the string's characters live in a buffer of their own, which stays put when the
// string is moved (short strings keep theirs inside the object).
bool held_outside(const std::string& text) {
  // Compares the character address with the object's own range: for a 32-byte string object at
  // address 1000, characters at 1016 are inside and would move with it, while characters at 5000
  // are outside.
  const auto* object = reinterpret_cast<const char*>(&text);
  const std::less<const char*> before;  // a total order, even between unrelated objects
  return before(text.data(), object) || !before(text.data(), object + sizeof(std::string));
}

}  // namespace

SourceFile SourceFile::from_bytes(FileId file_id, const std::filesystem::path& root,
                                  const std::filesystem::path& path, std::string_view bytes) {
  // The null owner tells build that it may not take the buffer and must copy any bytes it keeps.
  return build(file_id, root, path, bytes, nullptr);
}

SourceFile SourceFile::from_owned_bytes(FileId file_id, const std::filesystem::path& root,
                                        const std::filesystem::path& path, std::string&& bytes) {
  // The view and the pointer describe the same string, so build must not read the view once it has
  // moved from the string.
  const std::string_view view = bytes;
  return build(file_id, root, path, view, &bytes);
}

SourceFile SourceFile::build(FileId file_id, const std::filesystem::path& root,
                             const std::filesystem::path& path, std::string_view bytes,
                             std::string* owned) {
  // Also catches bytes that came from memory and a file that grew during the read, which can
  // arrive as 4194305 bytes. Exactly 4194304 bytes are accepted.
  if (bytes.size() > kMaxSourceBytes) {
    return unanalyzable(
        file_id, root, path,
        SourceLimitError{SourceLimitError::Kind::SourceTooLarge, bytes.size()}.message());
  }
  // With an owner, `bytes` may no longer be valid after this line; the code below uses it only
  // when there is none.
  auto decoded = owned != nullptr ? decode_source(std::move(*owned)) : decode_source(bytes);
  if (!decoded.ok()) return unanalyzable(file_id, root, path, std::move(decoded).error());

  SourceFile file;
  file.file_id = file_id;
  file.path = path;
  file.display_path = source::display_path(root, path);
  file.byte_path = byte_path_of(root, path, file.display_path);
  file.text = std::move(decoded->text);
  file.encoding = std::move(decoded->encoding);
  file.byte_order_mark = decoded->byte_order_mark;
  // The original bytes are kept only here, since decoding changed them; for UTF-8, text and
  // byte_order_mark already determine them.
  if (file.encoding != "utf-8") {
    // Only UTF-8 text takes the owned buffer over; any other leaves it whole.
    if (owned != nullptr) {
      file.legacy_bytes = std::move(*owned);
    } else {
      file.legacy_bytes.assign(bytes);
    }
  }
  // The order matters: collect_comments uses both the line table and the tokens, and the position
  // of a parse error needs the line table.
  file.line_starts = build_line_starts(file.text);
  file.newline = newline_style(file.text);
  file.tokens = collect_tokens(file.text);
  file.comments = collect_comments(file.text, file.tokens, file.line_starts);
  // Checked before parsing so that input nested beyond the limits never reaches the parser. The
  // returned record keeps its text, tokens and comments but has no module.
  if (const auto exceeded = check_token_limits(file.tokens)) {
    file.load_error = load_error_diagnostic(file.display_path, kFileStart, exceeded->message());
    file.load_error->byte_path = file.byte_path;
    return file;
  }
  // The parser tokenizes again by itself, in its own mode. The record keeps the text beside the
  // tree and never changes it, so the tree can point into it unless a move would relocate it.
  auto parsed = held_outside(file.text) ? python::parse_module_borrowing(file.text)
                                        : python::parse_module(file.text);
  if (parsed.ok()) {
    file.module = std::move(parsed).value();
  } else {
    // The parser reports a byte offset into the decoded text, which becomes an empty span at that
    // line and column.
    const SourcePosition at = file.position_at(parsed.error().offset);
    file.load_error = load_error_diagnostic(file.display_path, SourceSpan{at, at},
                                            syntax_error_message(parsed.error().message));
    file.load_error->byte_path = file.byte_path;
  }
  return file;
}

SourceFile SourceFile::load(FileId file_id, const std::filesystem::path& root,
                            const std::filesystem::path& path) {
  auto bytes = read_source_file(path);
  if (!bytes.ok()) return unanalyzable(file_id, root, path, std::move(bytes).error());
  return from_owned_bytes(file_id, root, path, std::move(bytes).value());
}

SourceFile load_job(FileId file_id, const std::filesystem::path& root, const SourceInput& input) {
  // Bytes that are present but empty stand for an empty file; the path is read from disk only when
  // there are none.
  if (input.bytes) return SourceFile::from_bytes(file_id, root, input.path, *input.bytes);
  return SourceFile::load(file_id, root, input.path);
}

SourceFile take_job(FileId file_id, const std::filesystem::path& root, SourceInput& input) {
  if (!input.bytes) return SourceFile::load(file_id, root, input.path);
  std::string bytes = std::move(*input.bytes);
  // Moving the string out leaves the optional engaged, so without the reset the input would still
  // seem to carry its bytes.
  input.bytes.reset();
  return SourceFile::from_owned_bytes(file_id, root, input.path, std::move(bytes));
}

std::vector<FileId> SourceManager::load_all(std::span<const SourceInput> inputs) {
  const FileId first = files.size();
  const std::filesystem::path& shared_root = root;
  auto loaded = util::parallel_map(inputs, [&](const SourceInput& input) {
    // The element's address gives its index: with 3 files already held, input 2 gets id 5. This
    // needs references to the span's own elements, not copies, and no change to files before
    // append.
    return load_job(first + FileId(&input - inputs.data()), shared_root, input);
  });
  return append(std::move(loaded));
}

std::vector<FileId> SourceManager::load_all_taking(std::span<SourceInput> inputs) {
  const FileId first = files.size();
  const std::filesystem::path& shared_root = root;
  auto loaded = util::parallel_map(inputs, [&](SourceInput& input) {
    // Each call changes only its own element of the span.
    return take_job(first + FileId(&input - inputs.data()), shared_root, input);
  });
  return append(std::move(loaded));
}

// Ids follow from the position in `loaded`, so the results must be in input order to match the
// file_id already stored in each record. Growing files can relocate the records, which invalidates
// earlier references and ParsedModule pointers.
std::vector<FileId> SourceManager::append(std::vector<SourceFile>&& loaded) {
  std::vector<FileId> ids;
  ids.reserve(loaded.size());
  files.reserve(files.size() + loaded.size());
  for (auto& file : loaded) {
    ids.push_back(files.size());
    files.push_back(std::move(file));
  }
  return ids;
}

std::vector<ParsedModule> SourceManager::parsed_modules() const {
  std::vector<ParsedModule> parsed;
  parsed.reserve(files.size());
  for (FileId id = 0; id < files.size(); ++id) {
    const auto& source = files[id];
    if (!source.module || source.module->module() == nullptr) continue;
    // The id is stored because skipped files make positions differ: if file 1 of three has no
    // module, the result holds ids 0 and 2.
    parsed.push_back({&source, source.module->module(), id});
  }
  return parsed;
}

const SourceFile& SourceManager::file(FileId id) const {
  VESK_ASSERT(id < files.size(), "FileId outside the SourceManager");
  return files[id];
}

rules::RelatedLocation SourceManager::related_location(FileId id, std::uint32_t start,
                                                       std::uint32_t end,
                                                       std::string message) const {
  // Equal offsets are allowed and give an empty span.
  VESK_ASSERT(start <= end, "related location starts after its end");
  const SourceFile& source = file(id);
  return rules::RelatedLocation{source.display_path,
                                SourceSpan{source.position_at(start), source.position_at(end)},
                                std::move(message)};
}

}  // namespace vesk::source
