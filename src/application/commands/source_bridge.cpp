/*
 * Answers a patch request by trying each candidate edit on a copy of the project. The request is
 * read and validated first, then the base project is loaded and the request resolved into
 * candidates against it. Each candidate with a single edit is applied in memory, the edited
 * project is analysed again, and the two fact documents are compared. The base snapshot stays
 * unchanged throughout, so every candidate starts from the same state, and nothing is written to
 * disk here.
 */
#include <fmt/core.h>

#include <system_error>

#include "application/commands.hpp"
#include "application/snapshot.hpp"
#include "knowledge/registry.hpp"
#include "reporting/fixes.hpp"
#include "source/read.hpp"
#include "source_bridge/answer.hpp"
#include "source_bridge/request.hpp"
#include "source_bridge/resolve.hpp"
#include "source_bridge/validate.hpp"
#include "util/paths.hpp"

namespace vesk::application {

namespace {

namespace json = util::json;

// A request is a small document; anything larger is refused before it is read.
constexpr std::uint64_t kMaxRequestBytes = std::uint64_t{1} << 20;

// Only a regular file is read, so a FIFO or device named as the request never blocks the run.
Result<std::string, AppError> read_request_file(const std::filesystem::path& path) {
  auto refused = [&](std::string_view why) {
    return make_err(AppError::message(
        fmt::format("request file {} {}", util::display_path_text(path), why)));
  };
  auto bytes = source::read_regular_file_within(path, kMaxRequestBytes);
  if (bytes.ok()) {
    // A file that grew while it was read comes back one byte over the limit.
    if (bytes.value().size() > kMaxRequestBytes) return refused("is larger than 1 MiB");
    return std::move(bytes).value();
  }
  const source::ReadFailure& failure = bytes.error();
  switch (failure.kind) {
    case source::ReadFailure::Kind::NotRegular: return refused("is not a regular file");
    case source::ReadFailure::Kind::TooLarge: return refused("is larger than 1 MiB");
    case source::ReadFailure::Kind::System: break;
  }
  // Only the `System` kind gets here; its error number is wrapped as an `std::error_code` so that
  // the error can carry the system's reason.
  return make_err(AppError::io(path, std::error_code(failure.os_error, std::generic_category())));
}

// The request passes three gates: reading, parsing and validation. Each has its own error text, so
// an unreadable file, malformed JSON and a well-formed but invalid request can be told apart.
Result<source_bridge::PatchRequest, AppError> load_request(const std::filesystem::path& path) {
  auto bytes = read_request_file(path);
  if (!bytes.ok()) return make_err(std::move(bytes).error());
  auto request = source_bridge::read_patch_request(bytes.value());
  if (!request.ok()) {
    return make_err(AppError::message(
        fmt::format("invalid source bridge request JSON: {}", request.error())));
  }
  if (auto message = request.value().validate()) {
    return make_err(
        AppError::message(fmt::format("invalid source bridge request: {}", *message)));
  }
  return std::move(request).value();
}

source_bridge::BridgeSnapshot bridge_view(const ProjectSnapshot& snapshot) {
  return {snapshot.sources, snapshot.raw_sources, snapshot.analysis.names,
          snapshot.analysis.semantics.scenes, snapshot.static_facts};
}

// Both members belong together: `raw_sources` is indexed by the `file_id` of the files in
// `sources`.
struct EditedSources {
  source::SourceManager sources;
  std::vector<static_facts::RawSourceSnapshot> raw_sources;
};

// The one edit applied to a copy of the base project, which is then loaded whole; the error is
// the reason the edit could not be applied.
Result<EditedSources, std::string> apply_edit(const ProjectSnapshot& base,
                                              const source_bridge::PatchEdit& edit) {
  const source::SourceFile* file = nullptr;
  for (const source::SourceFile& f : base.sources.files) {
    // The path has to equal the display path character for character; nothing is normalized.
    if (f.display_path == edit.path) {
      file = &f;
      break;
    }
  }
  if (file == nullptr) return make_err("edit path is not in the snapshot: " + edit.path);
  // The hash is that of the raw bytes, so a request made against other content is refused before
  // its offsets are used.
  if (base.raw_sources[file->file_id].raw_content_hash != edit.raw_content_hash) {
    return make_err(std::string("raw source hash precondition failed"));
  }
  // The order of the two offsets is checked first, because the length below is `end - start`.
  // Equal offsets pass and make the edit a pure insertion.
  if (edit.start > edit.end || !source_bridge::on_char_boundary(file->text, edit.start) ||
      !source_bridge::on_char_boundary(file->text, edit.end)) {
    return make_err(std::string("edit range is not on UTF-8 character boundaries"));
  }
  // The range must hold exactly the text the edit says it replaces. An edit from 10 to 14 needs
  // four bytes of `original_text`, and an insertion needs an empty one.
  if (edit.end - edit.start != edit.original_text.size() ||
      std::string_view(file->text).substr(edit.start, edit.end - edit.start) !=
          edit.original_text) {
    return make_err(std::string("rollback text precondition failed"));
  }
  std::string text = file->text;
  text.replace(edit.start, edit.end - edit.start, edit.replacement);
  // The edit was made on the loaded text, so the result is encoded back into file bytes, which are
  // what gets hashed and loaded.
  auto bytes = reporting::fixes::encode_fixed_text(*file, text);
  if (!bytes.ok()) return make_err(std::move(bytes).error());

  std::vector<static_facts::RawSourceSnapshot> raw_sources = base.raw_sources;
  // The hash is computed before the bytes are moved away in the next statement.
  std::string hash = static_facts::tagged_content_hash(bytes.value());
  raw_sources[file->file_id] =
      static_facts::RawSourceSnapshot{std::move(bytes).value(), std::move(hash)};
  // Every file is loaded again from its bytes, in FileId order, as the base was.
  source::SourceManager sources;
  sources.root = base.sources.root;
  std::vector<source::SourceInput> inputs;
  inputs.reserve(base.sources.files.size());
  for (const source::SourceFile& original : base.sources.files) {
    inputs.push_back(source::SourceInput{original.path, raw_sources[original.file_id].bytes});
  }
  sources.load_all_taking(inputs);
  return EditedSources{std::move(sources), std::move(raw_sources)};
}

}  // namespace

Result<std::string, AppError> source_bridge_command(const SourceBridgeArgs& args) {
  auto loaded_request = load_request(args.request);
  if (!loaded_request.ok()) return make_err(std::move(loaded_request).error());
  // The request is complete before the project is loaded, so a bad one costs no analysis.
  const source_bridge::PatchRequest& request = loaded_request.value();
  auto loaded = load_project_snapshot(args.path, args.profile, args.renderer, args.fps,
                                      args.resolution);
  if (!loaded.ok()) return make_err(std::move(loaded).error());
  const ProjectSnapshot& base = loaded.value();
  source_bridge::ResolutionOutcome outcome =
      source_bridge::resolve_request(bridge_view(base), request);
  // The profile is resolved once from the base configuration, or the default name if none is set,
  // and serves the rebuild of every candidate.
  auto profile = knowledge::resolve_knowledge_profile(
      base.config.knowledge_profile.value_or(std::string(knowledge::kDefaultProfileName)));
  if (!profile.ok()) return make_err(AppError::knowledge_profile(profile.error()));

  std::size_t accepted = 0;
  json::Array entries;
  for (const source_bridge::PatchCandidate& candidate : outcome.candidates) {
    json::Value validation;
    // A candidate with no edit is rejected here as well as one with several, so `front()` below
    // has an element.
    if (candidate.edits.size() != 1) {
      validation = source_bridge::rejected_validation(request.target_id, "unsupported-edit-set",
                                                      "v0 requires exactly one edit");
    } else {
      const source_bridge::PatchEdit& edit = candidate.edits.front();
      auto edited = apply_edit(base, edit);
      if (edited.ok()) {
        auto snapshot =
            build_project_snapshot(std::move(edited.value().sources),
                                   std::move(edited.value().raw_sources), base.config,
                                   profile.value());
        // A rebuild that fails ends the whole command, whereas an edit that cannot be applied only
        // rejects its own candidate.
        if (!snapshot.ok()) return make_err(std::move(snapshot).error());
        validation = source_bridge::validate_edited_snapshot(
            base.static_facts.document, snapshot.value().sources,
            snapshot.value().static_facts.document, request.target_id, request.operation, edit);
      } else {
        // Every failure of `apply_edit`, a hash mismatch included, gets this one code; the error
        // text tells them apart.
        validation = source_bridge::rejected_validation(request.target_id,
                                                        "post-edit-parse-failed", edited.error());
      }
    }
    // Acceptance is read back from the validation itself, so the count agrees with the entries. A
    // missing or non-text status counts as not accepted.
    const json::Value* status = validation.get("status");
    if (status != nullptr && status->is_string() && *status->as_string() == "accepted") ++accepted;
    // Rejected candidates are listed too, and each is described against the base sources, not the
    // edited ones.
    entries.push_back(
        source_bridge::candidate_json(candidate, validation, base.sources, base.raw_sources));
  }
  const json::Value answer = source_bridge::answer_document(
      base.static_facts.document, request, accepted, std::move(entries),
      std::move(outcome.unknowns));
  std::string text = json::to_pretty(answer, "  ", json::KeyOrder::Sorted);
  text += '\n';
  return text;
}

}  // namespace vesk::application
