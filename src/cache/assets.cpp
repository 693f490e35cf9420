#include "cache/assets.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/asset_lookups.hpp"
#include "analysis/asset_paths.hpp"
#include "config/config.hpp"
#include "source/source_file.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

namespace vesk::cache {

namespace {

namespace fs = std::filesystem;
using Kind = util::ConfinedRoot::Resolved::Kind;

// A path's text with `name` after it.
std::string joined(std::string_view path, std::string_view name) {
  std::string out(path);
  if (!out.empty() && !out.ends_with('/')) out.push_back('/');
  out += name;
  return out;
}

// Paths are taken and recorded as texts: a deep path made a `std::filesystem::path` is split
// into all its parts, each time.
class DependencyCollector {
 public:
  DependencyCollector(const util::ConfinedRoot& root, DependencyPathSet& out,
                      FileReads* missing = nullptr)
      : root_(root), out_(out), missing_(missing) {}

  // Inserts what Manim's look-up of `path` reads: `path` when it exists, else the first part of
  // it that does not (missing, or a link out of the root, which is recorded but not followed:
  // it may be pointed back inside) and, when missing, the existing folder above it. The parts
  // below the first missing one stay missing while it does, so they tell nothing more; recorded,
  // a value of many missing parts gave a path of every length. A path that does not begin with
  // the root is never recorded nor looked at.
  void chain(std::string_view path) {
    const std::string normal = normal_dependency_text(path);
    const auto root_end = root_.root_end(normal);
    if (!root_end) return;
    // Resolution goes one part at a time, so the prefixes that exist come first and every one
    // after them does not. Most paths exist (each folder of the tree is recorded): one look-up,
    // from the part the memo shares with the path before. Else the first that does not is found
    // from the root, by steps that double and then by bisection, each look-up costing the
    // length of its prefix: a short way when the missing part is near the root, whatever the
    // length of the rest.
    if (root_.resolve_text(normal, &memo_).kind == Kind::Existing) {
      insert(normal);
      return;
    }
    // The prefixes are cut from the normal text: the end of each, the root's "/" counting as
    // one part, as the components of a path count it.
    std::vector<std::size_t> ends;
    std::size_t next = 0;
    if (normal.starts_with('/')) ends.push_back(next = 1);
    while (next < normal.size()) {
      const std::size_t end = std::min(normal.find('/', next), normal.size());
      ends.push_back(end);
      next = end + 1;
    }
    const auto prefix = [&](std::size_t length) {
      return std::string_view(normal).substr(0, ends[length - 1]);
    };
    const auto exists = [&](std::size_t length) {
      return root_.resolve_text(prefix(length), &memo_).kind == Kind::Existing;
    };
    std::size_t existing = static_cast<std::size_t>(
        std::upper_bound(ends.begin(), ends.end(), *root_end) - ends.begin());  // the root
    std::size_t absent = ends.size();
    for (std::size_t step = 1; existing + step < ends.size(); step *= 2) {
      const std::size_t probe = existing + step;
      if (!exists(probe)) {
        absent = probe;
        break;
      }
      existing = probe;
    }
    while (absent - existing > 1) {
      const std::size_t middle = existing + (absent - existing) / 2;
      (exists(middle) ? existing : absent) = middle;
    }
    const std::string_view first = prefix(absent);
    insert(first);
    if (root_.resolve_text(first, &memo_).kind == Kind::Missing) {
      insert(prefix(existing));
      found_missing(first);
    }
  }

  // Whether some part of `path` is missing (not a folder that holds the next one): every path
  // below it is missing then, whatever follows.
  bool missing(std::string_view path) {
    return root_.root_end(path) && root_.resolve_text(path, &memo_).kind == Kind::Missing;
  }

  // The case-insensitive search for `relative` below `base`, as the asset rules make it: every
  // candidate tried and every directory listed is recorded, down every spelling that matches.
  // A base that is no folder is searched no further than its own look-up.
  void search(std::string_view base, std::string_view relative) {
    const std::string current = normal_dependency_text(base);
    chain(current);
    if (!root_.root_end(current) || !folder(current)) return;
    const auto components = util::path_components(fs::path(relative));
    descend(current, components);
  }

 private:
  // The existing folder `path` names, canonical.
  std::optional<fs::path> folder(std::string_view path) {
    auto resolved = root_.resolve_text(path, &memo_);
    if (resolved.kind != Kind::Existing || !resolved.is_directory) return std::nullopt;
    return fs::path(std::move(resolved.path));
  }

  void descend(const std::string& current, std::span<const util::PathComponent> components) {
    if (components.empty()) return;
    const util::PathComponent& component = components.front();
    if (component.kind != util::PathComponent::Kind::Normal) return;
    const std::string candidate = joined(current, component.name);
    if (!insert(candidate)) return;
    const Kind kind = root_.resolve_text(candidate, &memo_).kind;
    if (kind == Kind::Outside) return;
    if (kind == Kind::Missing) found_missing(candidate);
    if (kind == Kind::Existing) descend(candidate, components.subspan(1));
    const auto directory = folder(current);
    if (!directory) return;
    const auto found = util::case_insensitive_entries(*directory, component.name);
    if (!found) return;
    for (const std::string& name : *found) {
      if (name == component.name) continue;
      const std::string next = joined(current, name);
      if (!insert(next)) return;
      descend(next, components.subspan(1));
    }
  }

  bool insert(std::string_view path) {
    if (!root_.root_end(path)) return false;
    out_.emplace(path);
    return true;
  }

  void found_missing(std::string_view path) {
    if (missing_ != nullptr) missing_->insert_or_assign(std::string(path), FileRead{});
  }

  const util::ConfinedRoot& root_;
  DependencyPathSet& out_;
  FileReads* missing_;
  // The look-ups of one derivation share their folders (a deep folder's every ancestor is
  // recorded).
  util::ConfinedRoot::Memo memo_;
};

}  // namespace

DependencyPathSet asset_dependencies(const util::ConfinedRoot& root,
                                     const source::SourceManager& sources,
                                     std::span<const config::RenderProfile> profiles,
                                     std::span<const analysis::AssetPathArgument> arguments,
                                     const analysis::ConfiguredAssetsDirs& configured,
                                     FileReads* missing) {
  DependencyPathSet out;
  if (!root.valid() || arguments.empty()) return out;
  DependencyCollector collect(root, out, missing);
  for (const auto& argument : arguments) {
    // A home-relative path depends on the machine that renders, not on the project.
    if (argument.literal.starts_with('~')) continue;
    const std::string literal(argument.literal);
    const fs::path literal_path(literal);
    for (const config::RenderProfile& render : profiles) {
      const fs::path working = sources.root / render.working_directory;
      collect.chain(working.native());
      if (analysis::windows_style_asset_path(literal)) continue;
      const fs::path assets = working / render.assets_dir;
      collect.chain(assets.native());
      // The look-up of a missing assets folder stands for those of the candidates in it, which
      // fail at the same part (a value of many parts is looked up once, not once a candidate).
      const bool assets_missing = collect.missing(assets.native());
      const auto candidates = analysis::asset_candidates(working, render.assets_dir, literal,
                                                         argument.constructor->extensions);
      // The first is the working directory's.
      for (std::size_t i = 0; i < (assets_missing ? 1 : candidates.size()); ++i) {
        collect.chain(candidates[i].native());
      }
      if (literal_path.has_root_directory()) continue;
      collect.search(working.native(), literal);
      if (!assets_missing) {
        collect.search(assets.native(), literal);
        for (const std::string_view extension : argument.constructor->extensions) {
          collect.search(assets.native(), literal + std::string(extension));
        }
      }
      std::error_code error;
      const fs::path source = fs::absolute(sources.file(argument.file).path, error);
      if (!error && source.has_parent_path()) collect.chain((source.parent_path() / literal_path).native());
      // The folders the program or a configuration file may name are searched too.
      for (const fs::path& folder : analysis::configured_assets_folders(
               configured, working, error ? fs::path() : source.parent_path())) {
        collect.chain(folder.native());
        if (collect.missing(folder.native())) continue;
        for (const fs::path& candidate : analysis::asset_candidates(
                 working, folder.string(), literal, argument.constructor->extensions)) {
          collect.chain(candidate.native());
        }
        // The asset rules match the literal there ignoring case as well.
        collect.search(folder.native(), literal);
        for (const std::string_view extension : argument.constructor->extensions) {
          collect.search(folder.native(), literal + std::string(extension));
        }
      }
    }
  }
  return out;
}

ListedNames listed_names(std::span<const analysis::AssetPathArgument> arguments) {
  ListedNames out;
  const auto add = [&](const std::string& text) {
    for (const util::PathComponent& part : util::path_components(fs::path(text))) {
      if (part.kind == util::PathComponent::Kind::Normal && util::is_valid_utf8(part.name)) {
        out.insert(util::to_lower(part.name));
      }
    }
  };
  for (const auto& argument : arguments) {
    const std::string literal(argument.literal);
    add(literal);
    for (const std::string_view extension : argument.constructor->extensions) {
      add(literal + std::string(extension));
    }
  }
  return out;
}

DependencyPathSet configuration_dependencies(const util::ConfinedRoot& root,
                                             const analysis::ConfiguredAssetsDirs& configured) {
  DependencyPathSet out;
  if (!root.valid()) return out;
  DependencyCollector collect(root, out);
  for (const std::string& path : configured.searched) collect.chain(path);
  // A file read is stamped by its read, also where it is gone by now.
  for (const auto& read : configured.reads) {
    if (read.found == analysis::ConfiguredAssetsDirs::Read::Found::Absent) continue;
    std::string normal = normal_dependency_text(read.path);
    if (root.root_end(normal)) out.insert(std::move(normal));
  }
  return out;
}

FileReads configuration_reads(const util::ConfinedRoot& root,
                              const analysis::ConfiguredAssetsDirs& configured,
                              const ListedNames* names) {
  using Read = analysis::ConfiguredAssetsDirs::Read;
  using Listing = analysis::ConfiguredAssetsDirs::Listing;
  FileReads out;
  for (const Read& read : configured.reads) {
    FileRead stamped;
    switch (read.found) {
      case Read::Found::Bytes: stamped.found = FileRead::Found::Bytes; break;
      case Read::Found::NotRegular: stamped.found = FileRead::Found::NotRegular; break;
      case Read::Found::Refused: stamped.found = FileRead::Found::Refused; break;
      case Read::Found::Absent: stamped.found = FileRead::Found::Absent; break;
    }
    stamped.digest = read.digest;
    out.insert_or_assign(out.end(), normal_dependency_text(read.path), std::move(stamped));
  }
  for (const Listing& listing : configured.listings) {
    std::string normal = normal_dependency_text(configured.searched[listing.folder]);
    FileRead stamped;
    switch (listing.found) {
      case Listing::Found::Entries: {
        stamped.found = FileRead::Found::Listed;
        std::vector<ListingEntry> entries;
        entries.reserve(listing.entries.size());
        for (const Listing::Entry& entry : listing.entries) {
          const bool folder = entry.type == Listing::Entry::Type::Folder;
          if (!listing_holds(entry.name, folder, names)) continue;
          entries.push_back(
              listing_entry(entry.name, folder, entry.type == Listing::Entry::Type::Link));
        }
        const auto root_end = root.root_end(normal);
        stamped.digest = listing_digest(std::move(entries), root_end && *root_end == normal.size());
        break;
      }
      case Listing::Found::Refused: stamped.found = FileRead::Found::Refused; break;
      case Listing::Found::Absent: stamped.found = FileRead::Found::Absent; break;
    }
    // Mostly in order: a folder's path after its parent's, each put at the end at once.
    out.insert_or_assign(out.end(), std::move(normal), std::move(stamped));
  }
  return out;
}

namespace {

void found_once(AssetFound& into, AssetFound::Kind kind) {
  if (into.kind && *into.kind != kind) into.conflict = true;
  into.kind = kind;
}

void found_once(AssetFound& into, std::optional<std::string>& digest, std::string_view found) {
  if (!digest) {
    digest.emplace(found);
  } else if (*digest != found) {
    into.conflict = true;
  }
}

void merge(AssetFound& into, const analysis::AssetLookup& lookup, const std::string* listing) {
  using Found = analysis::AssetLookup::Found;
  using K = AssetFound::Kind;
  switch (lookup.found) {
    case Found::Missing: found_once(into, K::Missing); break;
    case Found::File: found_once(into, K::File); break;
    case Found::Directory: found_once(into, K::Directory); break;
    case Found::Other: found_once(into, K::Other); break;
    case Found::Outside: found_once(into, K::Outside); break;
    case Found::Unknown: found_once(into, K::Unknown); break;
    case Found::Bytes: found_once(into, into.bytes, lookup.digest); break;
    case Found::Listed: found_once(into, into.listing, *listing); break;
    case Found::Unlisted: into.unlisted = true; break;
  }
  if (into.unlisted && into.listing) into.conflict = true;
}

}  // namespace

AssetViews asset_views(const util::ConfinedRoot& root,
                       std::span<const analysis::AssetLookup> lookups,
                       const std::vector<bool>& judged, const ListedNames* names) {
  AssetViews out;
  // A listing is recorded once for each literal that looks into its folder: its digest is made
  // once.
  std::map<const analysis::AssetLookup::Entries*, std::string> listings;
  // Each literal's search repeats the look-ups of the others, and each check those of the
  // others: a record is taken once.
  struct Same {
    std::size_t operator()(const analysis::AssetLookup* lookup) const {
      return std::hash<std::string_view>()(lookup->path) ^ (std::size_t{lookup->file} << 8) ^
             static_cast<std::size_t>(lookup->found);
    }
    bool operator()(const analysis::AssetLookup* a, const analysis::AssetLookup* b) const {
      return a->file == b->file && a->found == b->found && a->path == b->path &&
             a->digest == b->digest && a->entries == b->entries;
    }
  };
  std::unordered_set<const analysis::AssetLookup*, Same, Same> taken;
  taken.reserve(lookups.size());
  // By normal text, grouped by their bytes first: the path order compares part by part, and
  // each map is then filled in that order, a path at its end.
  struct Taken {
    std::string normal;
    const analysis::AssetLookup* lookup;
    const std::string* listing;
  };
  std::vector<Taken> kept;
  for (const analysis::AssetLookup& lookup : lookups) {
    if (lookup.file >= judged.size() || !judged[lookup.file]) continue;
    if (!taken.insert(&lookup).second) continue;
    std::string normal = normal_dependency_text(lookup.path);
    const auto root_end = root.root_end(normal);
    if (!root_end) continue;
    const std::string* listing = nullptr;
    if (lookup.found == analysis::AssetLookup::Found::Listed) {
      auto [at, fresh] = listings.try_emplace(lookup.entries);
      if (fresh) {
        std::vector<ListingEntry> entries;
        entries.reserve(lookup.entries->size());
        for (const auto& entry : *lookup.entries) {
          if (!listing_holds(entry.name, entry.folder, names)) continue;
          entries.push_back(listing_entry(entry.name, entry.folder, entry.link));
        }
        at->second = listing_digest(std::move(entries), *root_end == normal.size());
      }
      listing = &at->second;
    }
    kept.push_back({std::move(normal), &lookup, listing});
  }
  std::sort(kept.begin(), kept.end(),
            [](const Taken& a, const Taken& b) { return a.normal < b.normal; });
  std::vector<std::pair<std::size_t, std::size_t>> paths;  // each text's range in `kept`
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i == 0 || kept[i].normal != kept[i - 1].normal) paths.emplace_back(i, i);
    ++paths.back().second;
  }
  std::sort(paths.begin(), paths.end(), [&](const auto& a, const auto& b) {
    return util::compare_path_text(kept[a.first].normal, kept[b.first].normal) < 0;
  });
  for (const auto& [begin, end] : paths) {
    const std::string& normal = kept[begin].normal;
    AssetFound& all = out.all.emplace_hint(out.all.end(), normal, AssetFound{})->second;
    for (std::size_t i = begin; i < end; ++i) {
      AssetView& own = out.by_file[kept[i].lookup->file];
      auto at = own.end();
      if (own.empty() || util::compare_path_text(std::prev(at)->first, normal) != 0) {
        at = own.emplace_hint(at, normal, AssetFound{});
      } else {
        --at;
      }
      merge(at->second, *kept[i].lookup, kept[i].listing);
      merge(all, *kept[i].lookup, kept[i].listing);
    }
  }
  return out;
}

void add_view(AssetView& into, const AssetView& from) {
  for (const auto& [path, found] : from) {
    auto [at, fresh] = into.try_emplace(path, found);
    if (fresh) continue;
    AssetFound& both = at->second;
    if (found.kind) found_once(both, *found.kind);
    if (found.listing) found_once(both, both.listing, *found.listing);
    if (found.bytes) found_once(both, both.bytes, *found.bytes);
    both.unlisted = both.unlisted || found.unlisted;
    both.conflict = both.conflict || found.conflict || (both.unlisted && both.listing);
  }
}

bool stamp_agrees(const DependencyStamp& stamp, const AssetFound& found) {
  if (found.conflict) return false;
  using K = AssetFound::Kind;
  if (found.kind) {
    bool agrees = false;
    switch (*found.kind) {
      case K::Missing:
        agrees = stamp.kind == DependencyKind::Missing && stamp.digest.empty();
        break;
      case K::File:
        agrees = stamp.kind == DependencyKind::File || stamp.kind == DependencyKind::Unreadable;
        break;
      case K::Directory:
        agrees =
            stamp.kind == DependencyKind::Directory || stamp.kind == DependencyKind::Unreadable;
        break;
      case K::Other:
      case K::Outside: agrees = stamp.kind == DependencyKind::Other; break;
      case K::Unknown: break;
    }
    if (!agrees) return false;
  }
  if (found.listing &&
      !(stamp.kind == DependencyKind::Directory && stamp.digest == *found.listing)) {
    return false;
  }
  if (found.bytes && !(stamp.kind == DependencyKind::File && stamp.digest == *found.bytes)) {
    return false;
  }
  return !(found.unlisted && stamp.kind == DependencyKind::Directory);
}

DependencyPathSet view_beyond(const DependencyPathSet& paths, const AssetView& view) {
  DependencyPathSet out;
  auto own = paths.begin();
  for (const auto& [path, found] : view) {
    if (!util::seek_path(own, paths.end(), path)) out.insert(out.end(), path);
  }
  return out;
}

bool stamps_hold(const DependencyPathSet& paths, const std::vector<DependencyStamp>& stamps,
                 const std::vector<DependencyStamp>& first, const DependencyPathSet& beyond,
                 const std::vector<DependencyStamp>& beyond_stamps, const AssetView& view) {
  if (!same_stamps(stamps, first) || stamps.size() != paths.size() ||
      beyond_stamps.size() != beyond.size()) {
    return false;
  }
  // All in path order: walked side by side.
  auto own = paths.begin();
  auto own_stamp = stamps.begin();
  auto other = beyond.begin();
  auto other_stamp = beyond_stamps.begin();
  for (const auto& [path, found] : view) {
    while (own != paths.end() && util::compare_path_text(*own, path) < 0) {
      ++own;
      ++own_stamp;
    }
    const DependencyStamp* stamp = nullptr;
    if (own != paths.end() && util::compare_path_text(*own, path) == 0) {
      stamp = &*own_stamp;
    } else {
      while (other != beyond.end() && util::compare_path_text(*other, path) < 0) {
        ++other;
        ++other_stamp;
      }
      if (other == beyond.end() || util::compare_path_text(*other, path) != 0) return false;
      stamp = &*other_stamp;
    }
    if (!stamp_agrees(*stamp, found)) return false;
  }
  return true;
}

}  // namespace vesk::cache
