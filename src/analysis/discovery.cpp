#include "analysis/discovery.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "config/loader.hpp"
#include "source/display_path.hpp"
#include "util/paths.hpp"

namespace vesk::application {

namespace fs = std::filesystem;

namespace {

// Component kinds in their sort order.
enum class Kind { Root, Current, Parent, Name };

std::vector<std::pair<Kind, std::string_view>> components(const std::string& path) {
  std::vector<std::pair<Kind, std::string_view>> out;
  const std::string_view text(path);
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) out.emplace_back(Kind::Root, "/");
  while (i < text.size()) {
    while (i < text.size() && (text[i] == '/' || text[i] == '\\')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != '/' && text[j] != '\\') ++j;
    if (j > i) {
      const auto name = text.substr(i, j - i);
      if (name == ".") {
        if (out.empty()) out.emplace_back(Kind::Current, name);  // only a leading "." counts
      } else if (name == "..") {
        out.emplace_back(Kind::Parent, name);
      } else {
        out.emplace_back(Kind::Name, name);
      }
    }
    i = j;
  }
  return out;
}

std::optional<fs::path> canonical_form(const fs::path& path) {
  std::error_code ec;
  auto result = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return result;
}

bool has_python_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.compare(dot + 1, std::string::npos, "py") == 0;
}

analysis::LoadError io_error(const fs::path& directory, std::error_code error) {
  return {analysis::LoadError::Io{directory, error}};
}

analysis::LoadError message_error(std::string text) {
  return {analysis::LoadError::Message{std::move(text)}};
}

struct Frame {
  std::vector<fs::path> entries;
  std::size_t next = 0;
};

// Lists a directory not walked before; nothing when it was.
Result<std::optional<Frame>, analysis::LoadError> open_directory(const fs::path& directory,
                                                                 std::set<fs::path>& visited) {
  if (!visited.insert(canonical_form(directory).value_or(directory)).second) {
    return std::optional<Frame>();
  }
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return make_err(io_error(directory, ec));
  Frame frame;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    frame.entries.push_back(it->path());
  }
  if (ec) return make_err(io_error(directory, ec));
  std::sort(frame.entries.begin(), frame.entries.end(), path_less);
  return std::optional<Frame>(std::move(frame));
}

}  // namespace

bool path_less(const fs::path& a, const fs::path& b) {
  return components(a.native()) < components(b.native());
}

bool same_path(const fs::path& a, const fs::path& b) {
  return components(a.native()) == components(b.native());
}

Result<Unit, analysis::LoadError> walk_directory(const fs::path& directory, const WalkScope& scope,
                                                 const GlobSet& file_matcher,
                                                 const GlobSet& directory_matcher,
                                                 std::set<fs::path>& visited,
                                                 std::vector<fs::path>& result) {
  // Depth first with an explicit stack, so deep trees cannot exhaust the call stack.
  std::vector<Frame> stack;
  const util::RootScope within_root(scope.within_root);
  auto first = open_directory(directory, visited);
  if (!first.ok()) return make_err(std::move(first).error());
  if (first.value()) stack.push_back(std::move(*first.value()));
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    const fs::path entry = frame.entries[frame.next++];
    if (!within_root.contains(entry)) continue;
    const std::string shown = source::display_path(scope.display_root, entry);
    std::error_code ec;
    if (fs::is_directory(entry, ec)) {
      const std::string name = entry.filename().native();
      if (name == "__pycache__" || name == ".git") continue;
      if (glob_set_matches(directory_matcher, shown)) continue;
      auto next = open_directory(entry, visited);
      if (!next.ok()) return make_err(std::move(next).error());
      if (next.value()) stack.push_back(std::move(*next.value()));
      continue;
    }
    if (has_python_extension(entry.filename().native()) && !glob_set_matches(file_matcher, shown)) {
      result.push_back(entry);
    }
  }
  return Unit{};
}

Result<std::vector<fs::path>, analysis::LoadError> discover_python_files(
    const std::vector<fs::path>& inputs, const fs::path& root,
    const std::vector<std::string>& exclude) {
  auto file_matcher = compile_glob_set(exclude);
  if (!file_matcher.ok()) return make_err(message_error(std::move(file_matcher).error()));
  std::vector<std::string> directory_patterns;
  directory_patterns.reserve(exclude.size());
  for (std::string pattern : exclude) {
    while (pattern.ends_with("/**")) pattern.resize(pattern.size() - 3);
    directory_patterns.push_back(std::move(pattern));
  }
  auto directory_matcher = compile_glob_set(directory_patterns);
  if (!directory_matcher.ok()) {
    return make_err(message_error(std::move(directory_matcher).error()));
  }

  std::vector<fs::path> result;
  std::set<fs::path> visited;
  for (const auto& input : inputs) {
    std::error_code ec;
    if (fs::is_regular_file(input, ec)) {
      result.push_back(input);
      continue;
    }
    // A directory from another project is walked within that project, shown against ours.
    auto input_root = config::loader::find_project_root({input});
    if (!input_root.ok()) return make_err(message_error(std::move(input_root).error()));
    const WalkScope scope{std::move(input_root).value(), root};
    auto walked = walk_directory(input, scope, file_matcher.value(), directory_matcher.value(),
                                 visited, result);
    if (!walked.ok()) return make_err(std::move(walked).error());
  }
  std::stable_sort(result.begin(), result.end(), path_less);
  result.erase(std::unique(result.begin(), result.end(), same_path), result.end());
  return result;
}

}  // namespace vesk::application
