#include "analysis/asset_paths.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "config/loader.hpp"
#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/profile.hpp"
#include "python/ast.hpp"
#include "python/walkers.hpp"
#include "source/source_file.hpp"
#include "util/ascii.hpp"
#include "util/hash.hpp"
#include "util/regular_file.hpp"
#include "util/unicode.hpp"

namespace vesk::analysis {

namespace {

// `curated(name)`: whether the profile holds the name.
template <typename Curated>
std::optional<AssetPathArgument> asset_path_of(const frontend::names::CallSite& call,
                                               const Curated& curated) {
  const auto& candidates = call.callee.candidates;
  if (candidates.size() != 1) return std::nullopt;
  const std::string_view target = candidates.front();
  // The few constructor names first: most calls are none of them, and the profile lookup is
  // the dearer test.
  const AssetConstructor* constructor = nullptr;
  for (const AssetConstructor& known : asset_constructors()) {
    if (known.name == target) constructor = &known;
  }
  if (constructor == nullptr) return std::nullopt;
  if (!curated(target)) return std::nullopt;
  const frontend::names::CallArgument* argument =
      call.argument_for(constructor->keyword, 0, frontend::names::StarArgs::AsWritten);
  if (argument == nullptr || !argument->literal) return std::nullopt;
  const frontend::names::LiteralValue& literal = *argument->literal;
  if (literal.kind != frontend::names::LiteralValue::Kind::Str || literal.bytes ||
      literal.text.empty()) {
    return std::nullopt;
  }
  return AssetPathArgument{constructor, literal.text, literal.start, literal.end, call.file};
}

}  // namespace

std::optional<AssetPathArgument> asset_path_argument(const knowledge::KnowledgeProfile& profile,
                                                     const frontend::names::CallSite& call) {
  return asset_path_of(call, [&](std::string_view name) {
    return profile.symbols.find(name) != profile.symbols.end();
  });
}

std::optional<AssetPathArgument> asset_path_argument(const frontend::ProjectQueries& queries,
                                                     const frontend::names::CallSite& call) {
  return asset_path_of(
      call, [&](std::string_view name) { return queries.profile_symbol(name).has_value(); });
}

bool windows_style_asset_path(std::string_view literal) {
  if (literal.find('\\') != std::string_view::npos) return true;
  return literal.size() >= 2 && util::is_ascii_alpha(literal[0]) && literal[1] == ':';
}

std::vector<AssetPathArgument> asset_path_arguments(
    const knowledge::KnowledgeProfile& profile,
    std::span<const frontend::names::CallSite> calls) {
  std::vector<AssetPathArgument> out;
  for (const auto& call : calls) {
    if (auto argument = asset_path_argument(profile, call)) out.push_back(*argument);
  }
  return out;
}

std::vector<AssetPathArgument> asset_path_arguments(const frontend::ProjectQueries& queries) {
  std::vector<AssetPathArgument> out;
  for (const auto& call : queries.calls()) {
    if (auto argument = asset_path_argument(queries, call)) out.push_back(*argument);
  }
  return out;
}

namespace {

// `config` or `manim.config` (any attribute chain ending in `config`).
bool names_config(const python::Expr* expression) {
  if (const auto* name = python::node_as<python::Name>(expression))
    return name->id == knowledge::api::kConfigName;
  if (const auto* attribute = python::node_as<python::Attribute>(expression))
    return attribute->attr == knowledge::api::kConfigName;
  return false;
}

bool is_text(const python::Expr* expression, std::string_view text) {
  const auto* constant = python::node_as<python::Constant>(expression);
  return constant != nullptr && constant->value_kind == python::ConstantKind::Str &&
         constant->text == text;
}

// A value given to `assets_dir`: a text literal or `Path` of one; `{...}` fields are formatted
// from other settings, and anything else is not known.
void add_setting(const python::Expr* value, source::FileId file, ConfiguredAssetsDirs& out) {
  if (const auto* call = python::node_as<python::Call>(value)) {
    const auto* callee = python::node_as<python::Name>(call->func);
    const auto* attribute = python::node_as<python::Attribute>(call->func);
    const bool path = (callee != nullptr && callee->id == "Path") ||
                      (attribute != nullptr && attribute->attr == "Path");
    if (path && call->args.size() == 1 && call->keywords.empty()) value = call->args[0];
  }
  const auto* constant = python::node_as<python::Constant>(value);
  if (constant == nullptr || constant->value_kind != python::ConstantKind::Str ||
      constant->text.find('{') != std::string_view::npos) {
    out.program.push_back({file, std::nullopt});
    return;
  }
  std::string storage;
  out.program.push_back({file, std::string(python::constant_text(*constant, storage))});
}

void tempconfig_settings(const python::Call& call, source::FileId file,
                         ConfiguredAssetsDirs& out) {
  const auto* callee = python::node_as<python::Name>(call.func);
  const auto* attribute = python::node_as<python::Attribute>(call.func);
  if (!((callee != nullptr && callee->id == knowledge::api::kTempconfigName) ||
        (attribute != nullptr && attribute->attr == knowledge::api::kTempconfigName)) ||
      call.args.empty()) {
    return;
  }
  const auto* settings = python::node_as<python::Dict>(call.args[0]);
  if (settings == nullptr) {
    out.program.push_back({file, std::nullopt});  // a dictionary built elsewhere may set it
    return;
  }
  for (std::size_t i = 0; i < settings->keys.size() && i < settings->values.size(); ++i) {
    if (settings->keys[i] == nullptr) {
      out.program.push_back({file, std::nullopt});  // `**other`
    } else if (is_text(settings->keys[i], "assets_dir")) {
      add_setting(settings->values[i], file, out);
    }
  }
}

void program_settings(const python::Module& module, source::FileId file,
                      ConfiguredAssetsDirs& out) {
  util::walk_statements(module.body, [&](const python::Stmt& statement) {
    if (const auto* assign = python::node_as<python::Assign>(&statement)) {
      for (const auto* target : assign->targets) {
        const auto* attribute = python::node_as<python::Attribute>(target);
        const auto* subscript = python::node_as<python::Subscript>(target);
        if ((attribute != nullptr && attribute->attr == "assets_dir" &&
             names_config(attribute->value)) ||
            (subscript != nullptr && names_config(subscript->value) &&
             is_text(subscript->slice, "assets_dir"))) {
          add_setting(assign->value, file, out);
        }
      }
    }
    for (const python::Expr* expression : util::statement_expressions(statement)) {
      util::walk_expression(*expression, [&](const python::Expr& inner) {
        if (const auto* call = python::node_as<python::Call>(&inner))
          tempconfig_settings(*call, file, out);
      });
    }
  });
}

}  // namespace

bool searched_for_config_files(std::string_view folder_name) {
  return !folder_name.starts_with('.') && folder_name != "__pycache__";
}

bool read_for_config_settings(std::string_view name) {
  return name.size() > 4 && name.ends_with(".cfg");
}

namespace {

// Failures that say something of the file or folder itself: gone, no folder, refused, a link
// that leads nowhere or round in a loop, a socket. Any other (out of descriptors or memory, an
// input error) says nothing of what it holds.
bool own_state(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM ||
         error == ELOOP || error == ENXIO || error == ENODEV;
}

void config_file_settings(const std::filesystem::path& root, ConfiguredAssetsDirs& out) {
  // One listing a folder, the deepest last: a folder's entries in listing order, a subfolder's
  // before the rest of its parent's. Links to folders are not followed; a folder that cannot
  // be listed holds nothing until it can. Each folder is opened from its parent's listing, and
  // each file read from it (by their paths, those of a deep tree were walked from the root
  // again, and past a path's length could not be opened at all), and a listing is closed once
  // its last entry is read, before the folder that entry names is listed: a chain of folders
  // holds one open.
  struct Open {
    DIR* entries;
    std::string path;
    const dirent* next;  // read ahead; none at the end
    std::size_t listed;  // its record in `out.listings`
  };
  std::vector<Open> open;
  const auto fail = [&](const std::string& path, int error) {
    out.unknown = true;
    if (!out.unread) out.unread = ConfiguredAssetsDirs::Unread{path, error};
  };
  // The next entry; none at the end, and none with the folder's failure recorded when the
  // listing fails part way.
  const auto read_next = [&](DIR* entries, const std::string& path) -> const dirent* {
    errno = 0;
    const dirent* entry = ::readdir(entries);
    if (entry == nullptr && errno != 0) fail(path, errno);
    return entry;
  };
  using Listed = ConfiguredAssetsDirs::Listing;
  // Lists the folder `fd` holds (taken), if open; else `error` is why it is not. The folder's
  // path is the last searched.
  const auto list = [&](int fd, int error, std::string path) {
    out.listings.push_back({out.searched.size() - 1, Listed::Found::Absent, {}});
    if (fd < 0) {
      if (error == EACCES || error == EPERM) out.listings.back().found = Listed::Found::Refused;
      return;
    }
    DIR* entries = ::fdopendir(fd);
    if (entries == nullptr) {
      fail(path, errno);
      ::close(fd);
      return;
    }
    out.listings.back().found = Listed::Found::Entries;
    const dirent* first = read_next(entries, path);
    open.push_back({entries, std::move(path), first, out.listings.size() - 1});
  };
  out.searched.push_back(root.native());
  const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int top_error = errno;
  if (top < 0 && !own_state(top_error)) fail(root.native(), top_error);
  list(top, top_error, root.native());
  while (!open.empty()) {
    Open& listing = open.back();
    if (listing.next == nullptr) {
      ::closedir(listing.entries);
      open.pop_back();
      continue;
    }
    const std::string name = listing.next->d_name;
    unsigned char type = listing.next->d_type;
    listing.next = read_next(listing.entries, listing.path);
    if (name == "." || name == "..") continue;
    std::string path = listing.path;
    if (!path.ends_with('/')) path.push_back('/');
    path += name;
    const int folder = ::dirfd(listing.entries);
    if (type == DT_UNKNOWN) {
      if (struct stat info {}; ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
      } else if (!own_state(errno)) {
        fail(path, errno);
        continue;
      }
    }
    using Type = Listed::Entry::Type;
    out.listings[listing.listed].entries.push_back(
        {name, type == DT_DIR ? Type::Folder : type == DT_LNK ? Type::Link : Type::File});
    if (type == DT_DIR) {
      if (!searched_for_config_files(name)) continue;
      out.searched.push_back(path);
      const int fd =
          ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int error = errno;
      if (fd < 0 && !own_state(error)) fail(path, error);
      if (listing.next == nullptr) {
        ::closedir(listing.entries);
        open.pop_back();
      }
      list(fd, error, std::move(path));
      continue;
    }
    if (!read_for_config_settings(name)) continue;
    // Whatever the read finds (not UTF-8, not readable, no longer a file), the file's state
    // decides the settings; a link that leads nowhere yet or to a folder, a FIFO: what it
    // becomes changes them. The file is read once, and the cache stamps what was read.
    out.searched.push_back(path);
    using Found = ConfiguredAssetsDirs::Read::Found;
    util::RegularFile file(folder, name.c_str());
    if (file.status() == util::RegularFile::Status::Error) {
      if (!own_state(file.error())) {
        fail(path, file.error());
        continue;
      }
      const bool refused = file.error() == EACCES || file.error() == EPERM;
      out.reads.push_back({path, refused ? Found::Refused : Found::Absent, {}});
      continue;
    }
    if (file.status() == util::RegularFile::Status::NotRegular) {
      out.reads.push_back({path, Found::NotRegular, {}});
      continue;
    }
    std::string text;
    if (!file.read_rest(text)) {
      fail(path, file.error());
      continue;
    }
    out.reads.push_back({path, Found::Bytes, util::sha256_hex(text)});
    if (!util::is_valid_utf8(text)) continue;
    if (auto value = config::loader::manim_cfg_value(text, "assets_dir")) {
      if (value->find('{') != std::string::npos) {
        out.unknown = true;
      } else {
        out.files.emplace_back(std::move(path), std::move(*value));
      }
    }
  }
}

}  // namespace

ConfiguredAssetsDirs configured_assets_dirs(const source::SourceManager& sources) {
  ConfiguredAssetsDirs out;
  for (const source::ParsedModule& parsed : sources.parsed_modules()) {
    program_settings(*parsed.module, parsed.id, out);
  }
  config_file_settings(sources.root, out);
  return out;
}

bool ConfiguredAssetsDirs::any_unknown() const {
  return unknown || std::any_of(program.begin(), program.end(),
                                [](const Program& setting) { return !setting.folder; });
}

ConfiguredAssetsDirs ConfiguredAssetsDirs::where_runs(
    source::FileId file, const frontend::index::ModuleRuns& renders) const {
  ConfiguredAssetsDirs out;
  out.files = files;
  out.unknown = unknown;
  std::copy_if(program.begin(), program.end(), std::back_inserter(out.program),
               [&](const Program& setting) { return renders.share_a_run(setting.file, file); });
  return out;
}

std::vector<std::filesystem::path> configured_assets_folders(
    const ConfiguredAssetsDirs& dirs, const std::filesystem::path& working_directory,
    const std::filesystem::path& source_folder) {
  std::vector<std::filesystem::path> out;
  const auto add = [&](std::filesystem::path folder) {
    folder = folder.lexically_normal();
    if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(std::move(folder));
  };
  for (const auto& setting : dirs.program) {
    if (setting.folder) add(working_directory / *setting.folder);
  }
  for (const auto& [file, value] : dirs.files) {
    add(working_directory / value);
    add(file.parent_path() / value);
    add(source_folder / value);
  }
  return out;
}

std::vector<std::filesystem::path> asset_candidates(const std::filesystem::path& working_directory,
                                                    std::string_view assets_dir,
                                                    std::string_view literal,
                                                    std::span<const std::string_view> extensions) {
  const std::filesystem::path assets = working_directory / assets_dir;
  std::vector<std::filesystem::path> out{working_directory / literal, assets / literal};
  for (const std::string_view extension : extensions) {
    out.push_back(assets / (std::string(literal) + std::string(extension)));
  }
  return out;
}

}  // namespace vesk::analysis
