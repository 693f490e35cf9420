/*
 * Pins down how dependency paths become stamps of a path, a kind and a digest, and when stored
 * stamps still count as current. The tests build real trees in temporary folders, stamp them,
 * change something and stamp again, so that comparing two stamps tells whether the change shows.
 * Single paths go through stamp_path, sets through stamp_dependencies, and stamps_current checks a
 * stored list against the disk; a scope made from the root bounds what may be followed. Further
 * inputs are paths whose last link may lead out, reads already made, and names that narrow a
 * folder's listing. The closing tests cover path texts and the manifest's JSON.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <vector>

#include "cache/stamps.hpp"
#include "support.hpp"
#include "support/deep_folders.hpp"
#include "util/hash.hpp"

namespace vesk::cache {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Fails the test without stopping it: EXPECT_TRUE records the error, and the default stamp
// returned lets the caller's own comparison run on.
DependencyStamp stamp(const fs::path& path, const StampScope& scope) {
  auto result = stamp_path(path, scope);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().display());
  return result.ok() ? result.value() : DependencyStamp{};
}

TEST(DependencyStamps, KindsAndWhatChangesThem) {
  TempDir dir;
  const StampScope scope(dir.root());
  const fs::path file = dir.path("logo.svg");
  // A path with nothing at it still gets a stamp, with an empty digest, so that a file appearing
  // there later shows as a change.
  EXPECT_EQ(stamp(file, scope), (DependencyStamp{file.string(), DependencyKind::Missing, ""}));
  dir.write("logo.svg", "<svg/>");
  EXPECT_EQ(stamp(file, scope),
            (DependencyStamp{file.string(), DependencyKind::File, util::sha256_hex("<svg/>")}));
  EXPECT_EQ(stamp(dir.path("logo.svg/inner"), scope).kind, DependencyKind::Missing)
      << "a parent that is not a directory";

  fs::create_directory(dir.path("empty"));
  // An empty folder hashes the empty JSON array, which keeps its digest apart from the empty one
  // of a missing path.
  EXPECT_EQ(stamp(dir.path("empty"), scope).digest, util::sha256_hex("[]"));
  fs::create_directory(dir.path("assets"));
  dir.write("assets/a", "1");
  const auto before = stamp(dir.path("assets"), scope);
  EXPECT_EQ(before.kind, DependencyKind::Directory);
  // The one entry is the name "a" as UTF-16 little-endian bytes, 97 and 0, followed by three
  // flags, the first of them set for a regular file.
  EXPECT_EQ(before.digest, util::sha256_hex("[[[97,0],true,false,false]]"));
  dir.write("assets/a", "changed");
  EXPECT_EQ(stamp(dir.path("assets"), scope), before) << "contents inside do not count";
  // Only the name differs after this: the entry goes from [97,0] to [98,0] while the file keeps
  // its bytes.
  fs::rename(dir.path("assets/a"), dir.path("assets/b"));
  EXPECT_NE(stamp(dir.path("assets"), scope), before) << "a new name counts";

  // The root lists the cache's folder whether the store has made it yet or not.
  const auto root = stamp(dir.root(), scope);
  fs::create_directory(dir.path(".vesk-cache"));
  EXPECT_EQ(stamp(dir.root(), scope), root);

  // The file was renamed to assets/b above, so nothing is at this path any more; only the text of
  // the stored path is compared.
  EXPECT_EQ(stamp(dir.path("./assets/.//a"), scope).path, dir.path("assets/a").string())
      << "stored paths are normalised";
  // ".." is taken where the links before it lead, as the asset search takes it.
  fs::create_directories(dir.path("deep"));
  // A relative link target counts from the link's own folder, so deep/link leads to assets beside
  // deep. From there ".." is the root, where logo.svg exists. Cutting "link/.." out of the text
  // would give deep/logo.svg instead, which does not exist, and the kind below would be Missing.
  fs::create_directory_symlink("../assets", dir.path("deep/link"));
  const auto through = stamp(dir.path("deep/link/../logo.svg"), scope);
  EXPECT_EQ(through.path, dir.path("deep/link/../logo.svg").string());
  EXPECT_EQ(through.kind, DependencyKind::File);
}

TEST(DependencyStamps, LinksFifosAndPathsOutsideTheRoot) {
  TempDir dir;
  TempDir outside;
  const StampScope scope(dir.root());
  // Both files hold the same bytes, so a difference between the two link stamps further down can
  // only come from where the link points.
  dir.write("a.svg", "same");
  dir.write("b.svg", "same");
  fs::create_symlink(dir.path("a.svg"), dir.path("link.svg"));
  const auto to_a = stamp(dir.path("link.svg"), scope);
  EXPECT_EQ(to_a.kind, DependencyKind::File);
  fs::remove(dir.path("link.svg"));
  fs::create_symlink(dir.path("b.svg"), dir.path("link.svg"));
  EXPECT_NE(stamp(dir.path("link.svg"), scope), to_a)
      << "pointing a link at an identical file elsewhere changes its stamp";

  // The link itself exists, but it is what it leads to that counts, and nothing is there.
  fs::create_symlink(dir.path("gone.svg"), dir.path("dangling.svg"));
  EXPECT_EQ(stamp(dir.path("dangling.svg"), scope).kind, DependencyKind::Missing);

  ASSERT_EQ(::mkfifo(dir.path("pipe.svg").c_str(), 0600), 0);
  // Opening a FIFO to read normally waits for a writer, and none comes here. Stamping on another
  // thread lets the timed wait tell a blocked open from a finished stamp.
  auto fifo = std::async(std::launch::async, [&] { return stamp(dir.path("pipe.svg"), scope); });
  ASSERT_EQ(fifo.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "a FIFO must not block stamping";
  EXPECT_EQ(fifo.get(), (DependencyStamp{dir.path("pipe.svg").string(), DependencyKind::Other, ""}));

  fs::create_symlink("/dev/zero", dir.path("zero.svg"));
  EXPECT_EQ(stamp(dir.path("zero.svg"), scope).kind, DependencyKind::Other)
      << "never read: a link out of the project";
  outside.write("secret.svg", "x");
  fs::create_symlink(outside.path("secret.svg"), dir.path("secret.svg"));
  EXPECT_EQ(stamp(dir.path("secret.svg"), scope).kind, DependencyKind::Other);
  // No link is involved this time: a regular file named directly outside the root gets Other as
  // well, not File.
  EXPECT_EQ(stamp(outside.path("secret.svg"), scope).kind, DependencyKind::Other);
  fs::create_directory_symlink(outside.root(), dir.path("out"));
  EXPECT_EQ(stamp(dir.path("out/secret.svg"), scope).kind, DependencyKind::Other)
      << "a linked directory on the way out";

  // The byte ff never occurs in UTF-8. No such file is created, so it is the path's text that is
  // refused, and the message shows the bad byte as U+FFFD, the bytes ef bf bd.
  const fs::path bad = dir.path("bad\xff.svg");
  auto result = stamp_path(bad, scope);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(),
            "cache dependency path is not valid UTF-8: " + dir.path("bad\xef\xbf\xbd.svg").string());
}

// A configuration file the analysis reads through a link out of the root is stamped by what
// that read finds; nothing else is followed out.
TEST(DependencyStamps, AFollowedLinkOutIsStampedByWhatItLeadsTo) {
  TempDir dir;
  TempDir outside;
  const StampScope scope(dir.root());
  // Differs from stamp() only in passing FinalLink::Followed, so any difference in kind between
  // the two comes from that permission.
  const auto followed = [&](const fs::path& path) {
    auto result = stamp_path(path, scope, FinalLink::Followed);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().display());
    return result.ok() ? result.value() : DependencyStamp{};
  };
  // The two files start with equal bytes, which the retargeting step below relies on.
  outside.write("manim.cfg", "[CLI]\n");
  outside.write("other.cfg", "[CLI]\n");
  fs::create_directories(dir.path("sub"));
  fs::create_symlink(outside.path("manim.cfg"), dir.path("sub/manim.cfg"));
  EXPECT_EQ(stamp(dir.path("sub/manim.cfg"), scope).kind, DependencyKind::Other)
      << "not followed unless asked";
  const auto first = followed(dir.path("sub/manim.cfg"));
  EXPECT_EQ(first.kind, DependencyKind::Linked);
  // The digest stays one hash of 64 hex digits: where the link leads counts towards it, but the
  // outside folder's path must not be readable in the stored stamp.
  EXPECT_EQ(first.digest.size(), 64u);
  EXPECT_EQ(first.digest.find(outside.root().string()), std::string::npos);
  // Nothing passed here asks for links to be followed; the stored stamp alone has to carry that,
  // or the check would find Other and report a change.
  EXPECT_TRUE(stamps_current({first}, scope).value()) << "a stored link is followed again";

  outside.write("manim.cfg", "[CLI]\nassets_dir = imgs\n");
  const auto edited = followed(dir.path("sub/manim.cfg"));
  EXPECT_NE(edited, first) << "the bytes where it leads";
  EXPECT_FALSE(stamps_current({first}, scope).value());
  fs::remove(dir.path("sub/manim.cfg"));
  fs::create_symlink(outside.path("other.cfg"), dir.path("sub/manim.cfg"));
  // Compared with the first stamp and not the edited one: other.cfg holds what manim.cfg held
  // then, so the bytes agree and only the target differs.
  const auto retargeted = followed(dir.path("sub/manim.cfg"));
  EXPECT_NE(retargeted, first) << "where it leads, the bytes being the same";
  fs::remove(outside.path("other.cfg"));
  // With its target gone the followed link stays Linked instead of turning Missing, and its digest
  // still moves away from the one taken while the file was there.
  const auto dangling = followed(dir.path("sub/manim.cfg"));
  EXPECT_EQ(dangling.kind, DependencyKind::Linked);
  EXPECT_NE(dangling, retargeted);
  fs::create_directory(outside.path("other.cfg"));
  EXPECT_NE(followed(dir.path("sub/manim.cfg")), dangling) << "a folder now, never read";

  // Only the last component is followed out, and only from a folder inside the root.
  fs::create_directory_symlink(outside.root(), dir.path("out"));
  EXPECT_EQ(followed(dir.path("out/manim.cfg")).kind, DependencyKind::Other);
  EXPECT_EQ(followed(outside.path("manim.cfg")).kind, DependencyKind::Other);
  // Inside the root a followed path stamps as any other.
  dir.write("in.cfg", "x");
  EXPECT_EQ(followed(dir.path("in.cfg")), stamp(dir.path("in.cfg"), scope));

  // The set is walked in order, in.cfg before sub/manim.cfg, so index 1 is the link in the checks
  // below.
  DependencyPathSet paths{dir.path("in.cfg"), dir.path("sub/manim.cfg")};
  DependencyPathSet only{dir.path("sub/manim.cfg")};
  // The third argument names the paths whose last link may be followed out. Without it the same
  // path in the same set falls back to Other, as the call after this one shows.
  auto stamps = stamp_dependencies(paths, scope, &only);
  ASSERT_TRUE(stamps.ok());
  EXPECT_EQ(stamps.value()[1].kind, DependencyKind::Linked);
  EXPECT_EQ(stamp_dependencies(paths, scope).value()[1].kind, DependencyKind::Other);
  // Linked has to survive being written and read, since a stored stamp depends on its kind to be
  // followed again.
  EXPECT_EQ(manifest_from_json(manifest_to_json({stamps.value()})).value().dependencies,
            stamps.value());
}

// A folder listed with the names of a project's literals holds the entries that a rule may
// match, in any case, and those the search for configuration files takes: nothing else that
// comes changes its stamp, and a stored stamp made so holds while it is there.
TEST(DependencyStamps, AFolderListedWithNamesHoldsWhatTheSearchesMayTake) {
  TempDir dir;
  const StampScope scope(dir.root());
  // U+00E9 and U+00C9, the small and capital letter, as UTF-8. They differ outside ASCII, so
  // matching the two names takes more than folding A to Z.
  const std::string e_acute = "\xc3\xa9", capital_e_acute = "\xc3\x89";
  const ListedNames names{"logo.svg", "art", e_acute + "clair.png"};
  dir.write("s.py", "");
  dir.write("sub/logo.svg", "<svg/>");
  const DependencyPathSet paths{dir.root().string(), dir.path("sub").string()};
  // Stamps the root and sub with the names given, and with neither followed links nor earlier
  // reads, so the listings alone decide the result.
  const auto stamped = [&] {
    auto stamps = stamp_dependencies(paths, scope, nullptr, nullptr, &names);
    EXPECT_TRUE(stamps.ok());
    return stamps.ok() ? stamps.value() : std::vector<DependencyStamp>{};
  };
  const auto before = stamped();
  ASSERT_EQ(before.size(), 2u);
  // Each case makes one change on disk, and its last member says whether stamps taken with the
  // names must notice it.
  const struct {
    const char* name;
    std::function<void()> make;
    bool changes;
  } cases[] = {
      {"an editor's temporary file", [&] { dir.write("a.py.w", ""); }, false},
      {"the cache's folder", [&] { fs::create_directory(dir.path(".vesk-cache")); }, false},
      {"a hidden folder", [&] { fs::create_directory(dir.path(".git")); }, false},
      {"__pycache__", [&] { fs::create_directory(dir.path("__pycache__")); }, false},
      {"a link no literal names", [&] { fs::create_symlink("s.py", dir.path("t.py")); }, false},
      {"a name that is not UTF-8", [&] { dir.write("caf\xe9.png", ""); }, false},
      {"a literal's name in another case", [&] { dir.write("LOGO.Svg", ""); }, true},
      {"a literal's folder name, as a file", [&] { dir.write("ART", ""); }, true},
      {"a literal's name in another case, not ASCII",
       [&] { dir.write(capital_e_acute + "CLAIR.PNG", ""); }, true},
      {"a folder", [&] { fs::create_directory(dir.path("media")); }, true},
      {"a configuration file", [&] { dir.write("render.cfg", ""); }, true},
      {"a file in a folder replaced by a folder",
       [&] {
         // The name logo.svg is in the listing of sub before and after; only the entry's flags
         // tell a file from a folder, so this shows that they count.
         fs::remove(dir.path("sub/logo.svg"));
         fs::create_directory(dir.path("sub/logo.svg"));
       },
       true},
  };
  for (const auto& c : cases) {
    c.make();
    EXPECT_EQ(stamped() != before, c.changes) << c.name;
    // The stored stamps must come to the same verdict as fresh ones when the check is given the
    // same names.
    EXPECT_EQ(stamps_current(before, scope, &names).value(), !c.changes) << c.name;
    // Checked without the names, the folder is listed in full, so a digest made from the narrower
    // listing cannot hold, even in the cases where the names see no change.
    EXPECT_FALSE(stamps_current(before, scope).value()) << c.name << ": every entry, unnamed";
    // Puts the tree back as it was, so that each case is measured against the same stamps from
    // before.
    for (const auto& entry : fs::directory_iterator(dir.root())) {
      if (entry.path().filename() != "s.py" && entry.path().filename() != "sub") {
        fs::remove_all(entry.path());
      }
    }
    // By now this may be a file or a folder; remove_all takes either, and the write after it needs
    // the name free.
    fs::remove_all(dir.path("sub/logo.svg"));
    dir.write("sub/logo.svg", "<svg/>");
    // A tree not fully restored would spoil every later case, so the test stops here rather than
    // going on.
    ASSERT_EQ(stamped(), before) << c.name;
  }
}

// The entries are given out of order, so the listing has to sort them itself. By code point U+0100
// would come last; by little-endian bytes its low byte 0 puts it before A, whose low byte is 65.
TEST(DependencyStamps, ListingEntriesSortByUtf16LittleEndianBytes) {
  // U+0100 (00 01) before A (41 00); B (42 00) before a (61 00); a prefix first; a link entry
  // carries only its own flag.
  const std::string listed = listing_json({{u"a", true, false, false},
                                           {u"\u0100", true, false, false},
                                           {u"A", false, true, false},
                                           {u"B", false, false, true},
                                           {u"ab", true, false, false}});
  EXPECT_EQ(listed,
            "[[[0,1],true,false,false],[[65,0],false,true,false],[[66,0],false,false,true],"
            "[[97,0],true,false,false],[[97,0,98,0],true,false,false]]");
}

TEST(DependencyStamps, CurrentStopsAtTheFirstChange) {
  TempDir dir;
  const StampScope scope(dir.root());
  dir.write("a", "1");
  // Nothing is ever written at b, so its stamp is Missing and stays current for as long as the
  // path stays empty.
  auto stamps = stamp_dependencies({dir.path("a"), dir.path("b")}, scope);
  ASSERT_TRUE(stamps.ok());
  EXPECT_TRUE(stamps_current(stamps.value(), scope).value());
  EXPECT_TRUE(stamps_current({}, scope).value());
  dir.write("a", "2");
  auto later = stamps.value();
  // The change to a comes first in the list. Getting a plain false, and no error from this path,
  // proves that the check ended before reaching it.
  later[1].path = dir.path("b\xff").string();  // would fail to stamp
  EXPECT_FALSE(stamps_current(later, scope).value());
  EXPECT_FALSE(same_stamps(stamps.value(), {stamps.value()[0]}));
  DependencyStamp as_dir = stamps.value()[0];
  // Path and digest are left equal, so the kind alone has to make the two lists differ. The check
  // above covers a list that is merely shorter.
  as_dir.kind = DependencyKind::Directory;
  EXPECT_FALSE(same_stamps({stamps.value()[0]}, {as_dir}));
}

TEST(DependencyStamps, ALongSetStampsInOrderAndFailsAtItsFirstBadPath) {
  TempDir dir;
  const StampScope scope(dir.root());
  DependencyPathSet paths;
  // Names run from f100 to f139, all with three digits, so text order is number order. Even ones
  // exist and odd ones are missing, which makes a stamp put in its neighbour's place show up by
  // kind as well as by path.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(100 + i);
    if (i % 2 == 0) dir.write(name, std::to_string(i));
    paths.insert(dir.path(name));
  }
  auto stamps = stamp_dependencies(paths, scope);
  ASSERT_TRUE(stamps.ok());
  ASSERT_EQ(stamps.value().size(), paths.size());
  std::size_t i = 0;
  // Each stamp from the set must equal one taken alone, at the position its path has in the set.
  for (const fs::path path : paths) {
    EXPECT_EQ(stamps.value()[i], stamp(path, scope)) << path;
    ++i;
  }
  // Two bad paths go in, sorting right after f120 and f130. The error must name the f120 one, the
  // first in order, whichever is come upon first.
  paths.insert(dir.path("f120\xff"));
  paths.insert(dir.path("f130\xfe"));
  auto failed = stamp_dependencies(paths, scope);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(),
            "cache dependency path is not valid UTF-8: " + dir.path("f120\xef\xbf\xbd").string());
}

TEST(DependencyStamps, FoldersDeeperThanAPathCanNameAreListedFromTheFolderAbove) {
  // Each folder is opened from the one its look-up went into: opened by its whole path, every
  // folder of a deep tree was walked from the root again, and past the system's limit on a
  // path's length it could not be opened at all. Missing names below make the set long enough
  // to be stamped a run at a time.
  TempDir dir;
  const StampScope scope(dir.root());
  // 25 names of 200 characters and their separators make 5025 characters below the root, past
  // Linux's PATH_MAX of 4096, while each name alone is within the usual limit of 255.
  const std::string name(200, 'n');
  constexpr int kDepth = 25;
  constexpr int kMissing = 300;
  testing::DeepFolders folders(dir.root(), name, kDepth);
  // The value serves as a folder descriptor further down, so a negative one means there is no tree
  // to test.
  ASSERT_GE(folders.deepest(), 0);
  DependencyPathSet paths{dir.root().string()};
  std::string deepest = dir.root().string();
  // The expression lengthens the path by one level and inserts the result, so the set gains every
  // folder on the way down and deepest ends as the longest of them.
  for (int i = 0; i < kDepth; ++i) paths.insert(deepest += "/" + name);
  ASSERT_GT(deepest.size(), std::size_t{PATH_MAX});
  for (int i = 0; i < kMissing; ++i) paths.insert(deepest + "/m" + std::to_string(i));
  auto stamps = stamp_dependencies(paths, scope);
  ASSERT_TRUE(stamps.ok()) << stamps.error().display();
  ASSERT_EQ(stamps.value().size(), paths.size());
  std::vector<DependencyStamp> folder_stamps;
  for (const DependencyStamp& stamped : stamps.value()) {
    // Every missing name is appended to the deepest folder's path, so a path no longer than that
    // one must be a folder.
    const bool folder = stamped.path.size() <= deepest.size();
    EXPECT_EQ(stamped.kind, folder ? DependencyKind::Directory : DependencyKind::Missing)
        << stamped.path.size();
    if (folder) folder_stamps.push_back(stamped);
  }
  // The extra one is the root, at index 0. A shorter path sorts before those it begins, so an
  // index equals a depth and kDepth is the deepest folder.
  ASSERT_EQ(folder_stamps.size(), std::size_t{kDepth + 1});
  // Each folder but the deepest lists one folder of the same name: the same listing.
  EXPECT_EQ(folder_stamps[1].digest, folder_stamps[kDepth - 1].digest);
  // The deepest folder is empty, whereas the one above it lists one entry.
  EXPECT_NE(folder_stamps[kDepth - 1].digest, folder_stamps[kDepth].digest);
  auto current = stamps_current(stamps.value(), scope);
  ASSERT_TRUE(current.ok());
  EXPECT_TRUE(current.value());
  // Made through the descriptor because the full path is too long to name. The set holds m7 as
  // Missing, so the stored stamps must stop being current. The folder is removed again before the
  // assertions, which can leave the test early.
  ASSERT_EQ(::mkdirat(folders.deepest(), "m7", 0755), 0);
  current = stamps_current(stamps.value(), scope);
  ::unlinkat(folders.deepest(), "m7", AT_REMOVEDIR);
  ASSERT_TRUE(current.ok());
  EXPECT_FALSE(current.value());
}

// A file the analysis read is stamped by that read, not by what it holds when stamped: a save in
// place between the read and the stamps then shows as a change, and a stamp from the file
// itself again never agrees with a read it did not make. Through a link inside the root the
// link's target is in the stamp, as without a read.
TEST(DependencyStamps, AFileReadIsStampedByItsRead) {
  TempDir dir;
  const StampScope scope(dir.root());
  const std::string text = "[CLI]\nassets_dir = imgs\n";
  dir.write("sub/x.cfg", text);
  // The target counts from the link's own folder, so sub/y.cfg leads to sub/x.cfg.
  fs::create_symlink("x.cfg", dir.path("sub/y.cfg"));
  const DependencyPathSet paths{dir.path("sub/x.cfg").string(), dir.path("sub/y.cfg").string()};
  const auto plain = stamp_dependencies(paths, scope);
  ASSERT_TRUE(plain.ok());
  using Found = FileRead::Found;
  // One case hands the same read to both paths, the file and the link to it, while the disk stays
  // unchanged.
  struct Case {
    const char* name;
    FileRead read;
    DependencyKind kind;   // of either file
    bool as_found;         // the stamps the files give again
  };
  const Case cases[] = {
      {"the bytes on disk", {Found::Bytes, util::sha256_hex(text)}, DependencyKind::File, true},
      {"read truncated", {Found::Bytes, util::sha256_hex("")}, DependencyKind::File, false},
      {"read missing", {Found::Absent, ""}, DependencyKind::Missing, false},
      {"read as a pipe", {Found::NotRegular, ""}, DependencyKind::Other, false},
      {"read refused", {Found::Refused, ""}, DependencyKind::Unreadable, false},
  };
  for (const Case& c : cases) {
    FileReads reads;
    for (const auto& path : paths) reads.emplace(path, c.read);
    // The reads stand in for the contents on disk. In the truncated case the file still holds its
    // text, yet the stamp is made from the hash of no bytes and so differs from the plain one.
    const auto stamped = stamp_dependencies(paths, scope, nullptr, &reads);
    ASSERT_TRUE(stamped.ok()) << c.name;
    ASSERT_EQ(stamped.value().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(stamped.value()[i].kind, c.kind) << c.name << " " << i;
      EXPECT_EQ(stamped.value()[i] == plain.value()[i], c.as_found) << c.name << " " << i;
    }
    if (c.read.found == Found::Bytes) {
      EXPECT_NE(stamped.value()[0].digest, stamped.value()[1].digest)
          << c.name << ": the link's target is in its stamp";
    }
  }
}

// A file or folder the analysis found and that is gone when the stamps before the analysis are
// taken is a change: no stamp of the path agrees with that one, gone or back as it was found.
TEST(DependencyStamps, AFileOrFolderGoneSinceTheReadIsAChange) {
  TempDir dir;
  const StampScope scope(dir.root());
  const std::string text = "[CLI]\nassets_dir = imgs\n";
  dir.write("sub/x.cfg", text);
  dir.write("sub/deeper/notes.txt", "");
  // In the set's order sub/deeper comes before sub/x.cfg, so index 0 below is the folder and index
  // 1 the file.
  const DependencyPathSet paths{dir.path("sub/x.cfg").string(), dir.path("sub/deeper").string()};
  const auto found = stamp_dependencies(paths, scope);
  ASSERT_TRUE(found.ok());
  FileReads reads;
  reads.emplace(dir.path("sub/x.cfg").string(),
                FileRead{FileRead::Found::Bytes, util::sha256_hex(text)});
  // A folder's read is its listing, so it carries the digest that stamping the folder gave and not
  // a hash of file bytes.
  reads.emplace(dir.path("sub/deeper").string(),
                FileRead{FileRead::Found::Listed, found.value()[0].digest});
  // Moving the parent takes both paths away in one step, and moving it back restores them with
  // their contents untouched, so the last stamps can equal the first.
  fs::rename(dir.path("sub"), dir.path("away"));
  const auto gone = stamp_dependencies(paths, scope, nullptr, &reads);
  const auto missing = stamp_dependencies(paths, scope);
  fs::rename(dir.path("away"), dir.path("sub"));
  const auto back = stamp_dependencies(paths, scope);
  ASSERT_TRUE(gone.ok() && missing.ok() && back.ok());
  EXPECT_EQ(back.value(), found.value());
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(gone.value()[i].kind, DependencyKind::Missing) << i;
    // Path and kind are the same in both stamps, so the digest must mark that something had been
    // read. A plain Missing stamp would agree with the path still being gone and hide the change.
    EXPECT_NE(gone.value()[i], missing.value()[i]) << i;
    EXPECT_NE(gone.value()[i], back.value()[i]) << i;
  }
}

TEST(DependencyPaths, NormalTexts) {
  // Repeated separators, whole "." parts and a trailing separator go, and an empty text becomes
  // ".". A ".." stays, since after a link it cannot be resolved by text alone, and a dot inside a
  // name such as ".b" or "b." is no part of its own.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},          {".", "."},          {"./a", "a"},       {"a/", "a"},
      {"/", "/"},         {"//", "/"},         {"/a/./b", "/a/b"}, {"/a/.b", "/a/.b"},
      {"a/..", "a/.."},   {"/a//b/", "/a/b"},  {"a/.", "a"},       {"..", ".."},
      {"/.a/b", "/.a/b"}, {"a/b.", "a/b."},
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(normal_dependency_text(text), normal) << text;
  // A repeated separator or a "." part at every place of a long text, which is looked at many
  // bytes at a time.
  const std::string base = "/abc/defg/hijkl/mnopqr/stuvwxy/z0123456/789abcdef/ghijklmnop";
  // Starts past the leading separator. Each extra goes in before an existing one, so after /abc
  // the text reads "//defg", "/./defg" or "/.//defg", and all must shrink back to the base.
  for (std::size_t at = 1; at < base.size(); ++at) {
    if (base[at] != '/') continue;
    for (const char* extra : {"/", "/.", "/./"}) {
      const std::string text = base.substr(0, at) + extra + base.substr(at);
      EXPECT_EQ(normal_dependency_text(text), base) << text;
    }
  }
  EXPECT_EQ(normal_dependency_text(base), base);
  EXPECT_EQ(normal_dependency_text(base + "/."), base);
  EXPECT_EQ(normal_dependency_text(base + "/"), base);
}

TEST(DependencyManifestJson, RoundTripAndStrictReading) {
  // The first path holds a backslash and a quote, the characters that JSON needs escaped, to show
  // that writing and reading agree on them.
  const DependencyManifest manifest{
      {{"/p/a\\b\"c", DependencyKind::File, std::string(64, 'a')},
       {"/p/x", DependencyKind::Missing, ""}}};
  const std::string text = manifest_to_json(manifest);
  EXPECT_EQ(text,
            "{\"dependencies\":[{\"path\":\"/p/a\\\\b\\\"c\",\"kind\":\"file\",\"digest\":\"" +
                std::string(64, 'a') +
                "\"},{\"path\":\"/p/x\",\"kind\":\"missing\",\"digest\":\"\"}]}");
  EXPECT_EQ(manifest_from_json(text).value(), manifest);
  EXPECT_EQ(manifest_to_json({}), "{\"dependencies\":[]}");
  // The names come out sorted: the one that begins with a quote, byte 34, goes before "logo.svg".
  // A manifest without names leaves the field out altogether, as the text above shows.
  const DependencyManifest named{manifest.dependencies, ListedNames{"logo.svg", "\"q\""}};
  EXPECT_EQ(manifest_to_json(named),
            text.substr(0, text.size() - 1) + ",\"names\":[\"\\\"q\\\"\",\"logo.svg\"]}");
  EXPECT_EQ(manifest_from_json(manifest_to_json(named)).value(), named);
  EXPECT_EQ(manifest_from_json("{\"dependencies\":[],\"names\":[]}").value().names, ListedNames{});
  // An unknown field is passed over, unlike the repeated and missing ones refused below.
  EXPECT_TRUE(manifest_from_json("{\"dependencies\":[],\"note\":1}").value().dependencies.empty());

  struct Case {
    const char* text;
    const char* starts_with;
  };
  const Case refused[] = {
      {R"({"dependencies":[{"path":"x","kind":"file"}]})", "missing field `digest`"},
      {R"({"dependencies":[{"path":"x","kind":"link","digest":""}]})", "unknown variant `link`"},
      {R"({"dependencies":[],"dependencies":[]})", "duplicate field `dependencies`"},
      {R"({"dependencies":[]} x)", "trailing characters"},
      {R"({})", "missing field `dependencies`"},
  };
  for (const auto& c : refused) {
    auto read = manifest_from_json(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    // rfind from position 0 can match only at the start, so this compares the beginning of the
    // message and leaves open what follows it.
    EXPECT_EQ(read.error().to_string().rfind(c.starts_with, 0), 0u)
        << c.text << ": " << read.error().to_string();
  }
}

}  // namespace
}  // namespace vesk::cache
