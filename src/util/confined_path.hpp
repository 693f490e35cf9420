#pragma once

// Paths that come from analysed code, looked up inside one directory tree and never outside
// it. A path is resolved one component at a time from the tree's canonical root: symbolic links
// are read and followed only while they stay inside, ".." never climbs above the root, and an
// absolute path counts only when it begins with the root. Nothing outside the tree is stat-ed,
// listed, opened or read on the way, whatever the path says.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::util {

class ConfinedRoot {
 public:
  // The root is made canonical once; a root without a canonical form confines everything out.
  explicit ConfinedRoot(const std::filesystem::path& root);

  bool valid() const { return !canonical_.empty(); }
  // The canonical root; empty when not valid.
  const std::filesystem::path& canonical_root() const { return canonical_; }

  struct Resolved {
    enum class Kind : std::uint8_t {
      Existing,  // `path` is the canonical location, inside the root
      Missing,   // some component does not exist (or is no directory where one is needed)
      Outside,   // the path leaves the root, or cannot be followed (a link loop)
      // A look-up failed for a reason that says nothing of the path itself (longer than the
      // system takes, out of memory, an input error): whether it exists is not known.
      Unknown,
    };
    Kind kind = Kind::Outside;
    // Existing only, as text: a path built from it is split into all its parts.
    std::string path;
    bool is_directory = false;   // Existing only
    bool is_regular = false;     // Existing only: a regular file
    // Existing only: reached by the names as written, without a link or "..", so that `path`
    // below the root has the components asked for.
    bool as_written = false;
    int error = 0;  // Unknown only: the errno value of the failed look-up
  };

  // What resolving paths found on their way, part by part, so that a path below one resolved
  // before costs the look-ups of its own further parts only: resolving each folder of a deep
  // tree cost the square of its depth in look-ups, each walking the whole path again (it holds
  // the last folder it went into open, so that the next part is looked up from there). It takes
  // the tree as it was when each part was looked up, so it serves one pass over a set of paths;
  // one thread at a time. A path is taken up from the parts it shares with the one resolved
  // before it (found by comparing the texts), not from the root: walking the parts a deep path
  // shares with its parent cost as much as looking them up.
  class Memo {
   public:
    Memo();
    ~Memo();
    Memo(Memo&&) noexcept;
    Memo& operator=(Memo&&) noexcept;

    // A descriptor (`O_PATH`) of the folder the last resolution went into, when its canonical
    // path is `canonical`; -1 otherwise. Valid until the next resolution: for opening the folder
    // without walking its path again.
    int folder(std::string_view canonical) const;

   private:
    friend class ConfinedRoot;
    struct Node;
    struct Tree;
    std::unique_ptr<Tree> tree_;
  };

  // `path` relative to the root, or absolute; with a memo, through what it holds.
  Resolved resolve(const std::filesystem::path& path, Memo* memo = nullptr) const {
    return resolve_text(path.native(), memo);
  }
  // The same for the path's text, which is not split into a path's parts.
  Resolved resolve_text(std::string_view path, Memo* memo = nullptr) const;
  bool exists(const std::filesystem::path& path, Memo* memo = nullptr) const {
    return resolve(path, memo).kind == Resolved::Kind::Existing;
  }
  // The existing directory `path` names, canonical; none otherwise.
  std::optional<std::filesystem::path> directory(const std::filesystem::path& path,
                                                 Memo* memo = nullptr) const;

  // The components of `path` after the root's, when `path` is the root as given or its
  // canonical form followed by more (lexically; nothing is stat-ed); none otherwise.
  std::optional<std::vector<std::string>> relative_components(
      const std::filesystem::path& path) const;
  // The same test on a path's text: the offset after the root's parts (at a separator or the
  // end), or none.
  std::optional<std::size_t> root_end(std::string_view path) const;

 private:
  std::filesystem::path given_;  // absolute, as given
  std::filesystem::path canonical_;
  // The names of the root's parts, as given and canonical.
  std::vector<std::string> given_names_;
  std::vector<std::string> canonical_names_;
};

// The entry names of a directory, in listing order; entries that cannot be read and names that
// are not UTF-8 are left out. None when the directory cannot be opened.
std::optional<std::vector<std::string>> list_directory(const std::filesystem::path& directory);

// A directory's entry names (as `list_directory` gives them), each with its full Unicode
// lower-case form, to be matched ignoring case as often as needed.
class CaseFoldedListing {
 public:
  // None when the directory cannot be listed.
  static std::optional<CaseFoldedListing> of(const std::filesystem::path& directory);
  // The same of names listed already (UTF-8 ones).
  static CaseFoldedListing of_names(std::vector<std::string> names);

  // The entry names whose lower-case form is that of `name`, in byte order; none when `name` is
  // not UTF-8.
  std::optional<std::vector<std::string>> matches(const std::string& name) const;

 private:
  struct Entry {
    std::string lowered;
    std::string name;
  };
  std::vector<Entry> entries_;
};

// The entry names of `directory` whose full Unicode lower-case form is that of `name`, in byte
// order; none when `name` is not UTF-8 or the directory cannot be listed.
std::optional<std::vector<std::string>> case_insensitive_entries(
    const std::filesystem::path& directory, const std::string& name);

// The bytes of a regular file of at most `max_bytes`, opened without following a final link and
// without waiting (a FIFO is refused, not read); none for anything else.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes);

}  // namespace vesk::util
