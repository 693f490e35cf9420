#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "frontend/features.hpp"
#include "reporting/fix_summary.hpp"
#include "util/result.hpp"

namespace vesk::source {
struct SourceFile;
struct SourceManager;
}  // namespace vesk::source

namespace vesk::reporting::fixes {

// Fix application: locating edits, choosing which fixes to apply, applying each file's edits,
// checking the new text (it must parse, add no syntax newer than target-python and encode back
// into the file's encoding) and replacing the files.

// What fix application reads of one loaded file.
struct FixSource {
  std::string_view display_path;
  std::string_view text;  // decoded text
  std::span<const std::uint32_t> line_starts;
  std::string_view byte_path;  // the file's own bytes where its display path replaced some
};

// The views of every loaded file, in load order.
std::vector<FixSource> fix_sources(const source::SourceManager& sources);

// One edit of an accepted fix, located: character offsets (Unicode scalar values) into the
// file's decoded text, end not before start.
struct ResolvedEdit {
  std::string path;
  std::string replacement;
  std::size_t ordinal = 0;  // the fix's position among all fixes of the diagnostic list
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string byte_path;  // with `path`, names the file

  bool operator==(const ResolvedEdit&) const = default;
};

// Same file and each starts before the other ends: an insertion overlaps only an edit that
// strictly contains its point; touching ranges and insertions at one point do not overlap.
bool overlaps(const ResolvedEdit& a, const ResolvedEdit& b);

// Locates an edit in the source with its display path, when exactly one source has it: both
// positions must lie on a line of the line table, the column at most one past the line's last
// character (its terminator included), and the end not before the start. None otherwise.
std::optional<ResolvedEdit> resolve_edit(const rules::TextEdit& edit,
                                         std::span<const FixSource> sources);

// A file by its display path and its byte path: two names that are not UTF-8 can share the
// display path.
using FileKey = std::pair<std::string, std::string>;

// The outcome of choosing fixes, one at a time in ordinal order. An edit that names the display
// path of its finding is in the finding's own file; one that names another file needs a display
// path no other file shares.
struct FixSelection {
  std::map<FileKey, std::vector<ResolvedEdit>> edits;  // by file, acceptance order
  std::set<std::size_t> accepted;                      // ordinals of accepted fixes
  std::uint64_t skipped_unsafe = 0;
  std::uint64_t skipped_overlapping = 0;
  std::uint64_t skipped_unresolvable = 0;  // an edit cannot be located, or no edit at all
};

FixSelection select_fixes(std::span<const rules::Diagnostic> diagnostics,
                          std::span<const FixSource> sources, bool allow_unsafe);

// Orders one file's edits by (start, end), identical ranges in acceptance order.
void sort_edits(std::vector<ResolvedEdit>& edits);

// Applies one file's non-overlapping edits, sorted by sort_edits, to its text. Insertions at
// one point come out in acceptance order.
std::string apply_edits(std::string_view text, std::span<const ResolvedEdit> sorted_edits);

// How many constructs of each gated feature kind (indexed by the kind's number) the scan finds
// for the target version.
using GatedCounts =
    std::array<std::uint64_t,
               static_cast<std::size_t>(frontend::features::GatedFeature::FStringExpressionEscape) +
                   1>;
GatedCounts count_gated_syntax(std::span<const python::Token> tokens, std::string_view text,
                               const python::Module& module,
                               frontend::features::PythonVersion target);

// The bytes to write for a file's fixed text: its encoding, with a byte-order mark when the
// file had one. The error is the reason the file is rolled back.
Result<std::string, std::string> encode_fixed_text(const source::SourceFile& source,
                                                   std::string_view text);
Result<std::string, std::string> encode_text(std::string_view encoding, bool byte_order_mark,
                                             std::string_view text);

// The bytes to write for a loaded file whose text became `text` through its sorted edits. A
// UTF-8 file's are its encoded text; any other file's are its bytes as read with each edit's
// range replaced by the encoded replacement, so bytes outside the edits never change, and they
// must decode to `text`. The error is the reason the file is rolled back.
Result<std::string, std::string> fixed_file_bytes(const source::SourceFile& source,
                                                  std::span<const ResolvedEdit> sorted_edits,
                                                  std::string_view text);

struct RolledBackFile {
  std::string path;     // display path
  std::string message;  // why the file was left untouched

  bool operator==(const RolledBackFile&) const = default;
};

// What fix application did.
struct FixReport {
  std::vector<std::string> written;  // display paths, in byte order
  // The checks' rollbacks in path order, then the refusals to write outside the root.
  std::vector<RolledBackFile> rolled_back;
  std::uint64_t applied = 0;  // accepted fixes none of whose files was rolled back
  std::uint64_t skipped_unsafe = 0;
  std::uint64_t skipped_overlapping = 0;
  std::uint64_t skipped_unresolvable = 0;

  bool operator==(const FixReport&) const = default;
};

// The form the check command's summary lines are printed from.
FixSummary summarize(const FixReport& report);

// Applies the fixes of `diagnostics` (read only) to the files on disk. Each file is replaced on
// its own (util::TreeFile); one that is outside the root, changed since it was loaded, read-only
// or cannot be written is rolled back with the reason and left as it is.
FixReport apply_fixes(const source::SourceManager& sources,
                      std::span<const rules::Diagnostic> diagnostics, bool allow_unsafe,
                      std::string_view target_python);

}  // namespace vesk::reporting::fixes
