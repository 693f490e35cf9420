// `check --fix` end to end: which files are replaced, which are left alone, and what is said.

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.hpp"

namespace {

namespace fs = std::filesystem;

using vesk::testing::expect_run;
using vesk::testing::run_vesk;
using vesk::testing::RunOptions;
using vesk::testing::TempProject;

// One finding with a safe fix (MLC113), on line 7.
const std::string kScene =
    "from manim import *\n"
    "\n"
    "\n"
    "class A(Scene):\n"
    "    def construct(self):\n"
    "        square = Square()\n"
    "        self.play(square.animate.shift(RIGHT)(run_time=2))\n";
const std::string kFixed =
    "from manim import *\n"
    "\n"
    "\n"
    "class A(Scene):\n"
    "    def construct(self):\n"
    "        square = Square()\n"
    "        self.play(square.animate(run_time=2).shift(RIGHT))\n";

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets or clears the immutable flag; false where the process may not.
bool set_immutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Files that cannot or should not be replaced (read-only, in a read-only folder, immutable) are
// left as they were with a line each; the others are fixed with their mode and extended
// attributes, and the report is the one a run without --fix prints.
TEST(CheckFix, FilesThatCannotBeReplacedStandAlone) {
  TempProject project({{"a.py", kScene},
                       {"b.py", kScene},
                       {"ro/c.py", kScene},
                       {"d.py", kScene},
                       {"e.py", kScene}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const auto plain =
      run_vesk({"check", "--no-cache", "--format", "concise", "--select", "MLC113"}, cwd);
  ASSERT_EQ(plain.exit_code, 1) << plain.err;
  ASSERT_NE(plain.out, "");

  ASSERT_EQ(::chmod(project.path("a.py").c_str(), 0640), 0);
  const bool attributes = ::setxattr(project.path("a.py").c_str(), "user.note", "kept", 4, 0) == 0;
  ASSERT_EQ(::chmod(project.path("b.py").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(project.path("ro").c_str(), 0555), 0);
  const bool immutable = set_immutable(project.path("d.py"), true);

  const auto fixed = run_vesk({"check", "--format", "concise", "--select", "MLC113", "--fix"}, cwd);
  set_immutable(project.path("d.py"), false);
  ASSERT_EQ(::chmod(project.path("ro").c_str(), 0755), 0);
  const std::string summary = immutable ? "fixed 2 issue(s) in 2 file(s)\n"
                                          "rolled back b.py: file is read-only\n"
                                          "rolled back d.py: file is read-only\n"
                                          "rolled back ro/c.py: its folder is read-only\n"
                                        : "fixed 3 issue(s) in 3 file(s)\n"
                                          "rolled back b.py: file is read-only\n"
                                          "rolled back ro/c.py: its folder is read-only\n";
  expect_run(fixed, {plain.out, summary, 1});
  EXPECT_EQ(project.read("a.py"), kFixed);
  EXPECT_EQ(project.read("b.py"), kScene);
  EXPECT_EQ(project.read("ro/c.py"), kScene);
  EXPECT_EQ(project.read("d.py"), immutable ? kScene : kFixed);
  EXPECT_EQ(project.read("e.py"), kFixed);
  struct stat st {};
  ASSERT_EQ(::stat(project.path("a.py").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(project.path("b.py").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  if (attributes) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(project.path("a.py").c_str(), "user.note", value, sizeof value), 4);
    EXPECT_EQ(std::string(value), "kept");
  }
  EXPECT_EQ(names_in(project.root()),
            (std::vector<std::string>{"a.py", "b.py", "d.py", "e.py", "pyproject.toml", "ro"}));
}

// A file another program holds open for writing (an editor about to save) is left alone where
// the file system grants leases, which is the only way to see such a writer.
TEST(CheckFix, AFileOpenForWritingElsewhereIsLeftAlone) {
  TempProject project({{"a.py", kScene}, {"b.py", kScene}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const int probe = ::open(project.path("a.py").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  const bool leases = ::fcntl(probe, F_SETLEASE, F_RDLCK) == 0;
  if (leases) ::fcntl(probe, F_SETLEASE, F_UNLCK);
  ::close(probe);
  const auto plain =
      run_vesk({"check", "--no-cache", "--format", "concise", "--select", "MLC113"}, cwd);
  ASSERT_EQ(plain.exit_code, 1) << plain.err;

  const int writer = ::open(project.path("a.py").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const auto fixed = run_vesk({"check", "--format", "concise", "--select", "MLC113", "--fix"}, cwd);
  ::close(writer);
  expect_run(fixed, {plain.out,
                     leases ? "fixed 1 issue(s) in 1 file(s)\n"
                              "rolled back a.py: file is open for writing in another program\n"
                            : "fixed 2 issue(s) in 2 file(s)\n",
                     1});
  EXPECT_EQ(project.read("a.py"), leases ? kScene : kFixed);
  EXPECT_EQ(project.read("b.py"), kFixed);
  EXPECT_EQ(names_in(project.root()), (std::vector<std::string>{"a.py", "b.py", "pyproject.toml"}));
}

// A save that an editor makes the moment vesk opens or reads the file (timed by inotify, at each
// of those moments in turn, the last re-read before the replacement among them) is never lost,
// whether the save writes the file in place or renames a new one over it.
TEST(CheckFix, ASaveTimedToAnyReadIsKept) {
  const std::string saved = kScene + "# saved\n";
  int lost = 0;
  int saves = 0;
  for (int rename_save = 0; rename_save < 2; ++rename_save) {
    for (int at = 1; at <= 12; ++at) {
      TempProject project({{"a.py", kScene}});
      const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, project.path("a.py").c_str(),
                                    IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE),
                0);
      std::atomic<bool> did_save = false;
      std::atomic<bool> done = false;
      std::thread saver([&] {
        alignas(inotify_event) char buffer[4096];
        int seen = 0;
        while (seen < at) {
          pollfd ready{watch, POLLIN, 0};
          if (::poll(&ready, 1, 10) == 0) {
            if (done) return;
            continue;
          }
          const ssize_t got = ::read(watch, buffer, sizeof buffer);
          if (got <= 0) continue;
          for (ssize_t i = 0; i < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + i);
            if (event->mask & IN_IGNORED) return;  // the file was replaced or the watch closed
            ++seen;
            i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          }
        }
        if (rename_save != 0) {
          project.write("a.py.new", saved);
          fs::rename(project.path("a.py.new"), project.path("a.py"));
        } else {
          project.write("a.py", saved);
        }
        did_save = true;
      });
      const auto r = run_vesk({"check", "--format", "concise", "--select", "MLC113", "--fix"},
                              {.cwd = project.root()});
      done = true;
      saver.join();
      ::close(watch);
      EXPECT_LE(r.exit_code, 1) << r.err;
      if (!did_save) continue;
      ++saves;
      // A save that landed before vesk read the file is fixed with it, and still kept.
      if (project.read("a.py").find("# saved\n") == std::string::npos) ++lost;
    }
  }
  EXPECT_GT(saves, 0);
  EXPECT_EQ(lost, 0) << "of " << saves << " saves";
}

// Temporary files that a killed run left beside a file are removed when the file is next fixed;
// a file of the user's that merely looks alike stays.
TEST(CheckFix, TemporariesOfAKilledRunDoNotAccumulate) {
  TempProject project({{"a.py", kScene},
                       {".a.py.vesk-4000000-0.tmp", kFixed},
                       {".a.py.vesk-4000000-1.tmp", kFixed},
                       {".a.py.vesk-notes.tmp", "mine"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const auto plain =
      run_vesk({"check", "--no-cache", "--format", "concise", "--select", "MLC113"}, cwd);
  ASSERT_EQ(plain.exit_code, 1) << plain.err;
  expect_run(run_vesk({"check", "--format", "concise", "--select", "MLC113", "--fix"}, cwd),
             {plain.out, "fixed 1 issue(s) in 1 file(s)\n", 1});
  EXPECT_EQ(project.read("a.py"), kFixed);
  EXPECT_EQ(names_in(project.root()),
            (std::vector<std::string>{".a.py.vesk-notes.tmp", "a.py", "pyproject.toml"}));
}

// Two names that are not UTF-8 and differ only in bytes shown as U+FFFD share a display path: the
// fix found in one goes to that one, and SARIF tells the two apart by their bytes.
TEST(CheckFix, FilesSharingADisplayPathAreToldApart) {
  const std::string clean = kFixed + "        self.wait(1234567890123)\n";
  TempProject project({{"sc\xe8ne.py", clean}, {"sc\xe9ne.py", kScene}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const auto fixed =
      run_vesk({"check", "--format", "concise", "--select", "MLC113", "--fix"}, cwd);
  EXPECT_EQ(fixed.err, "fixed 1 issue(s) in 1 file(s)\n");
  EXPECT_EQ(project.read("sc\xe8ne.py"), clean);
  EXPECT_EQ(project.read("sc\xe9ne.py"), kFixed);

  project.write("sc\xe8ne.py", "\xff");
  project.write("sc\xe9ne.py", "\xfe");
  const auto both = run_vesk({"check", "--format", "sarif"}, cwd);
  EXPECT_EQ(both.exit_code, 1) << both.err;
  EXPECT_NE(both.out.find("\"sc%E8ne.py\""), std::string::npos) << both.out;
  EXPECT_NE(both.out.find("\"sc%E9ne.py\""), std::string::npos) << both.out;
  // Stored findings name files by display path: such a project is not cached.
  EXPECT_FALSE(fs::exists(project.path(".vesk-cache")));

  // A name of its own is cached, and its findings get their bytes back from the cache.
  fs::remove(project.path("sc\xe9ne.py"));
  for (int run = 0; run < 2; ++run) {
    const auto one = run_vesk({"check", "--format", "sarif"}, cwd);
    EXPECT_EQ(one.exit_code, 1) << one.err;
    EXPECT_NE(one.out.find("\"sc%E8ne.py\""), std::string::npos) << run << one.out;
  }
  EXPECT_TRUE(fs::exists(project.path(".vesk-cache")));
}

// Links to a source inside the project (a file link, a second link, a folder link, a hard link)
// are one file: analysed and reported once, under the first of its paths in sorted order (as a
// linked folder is walked once, under the first path that reaches it), and fixed once, through
// to the file itself.
TEST(CheckFix, AFileReachedByLinksIsOneFile) {
  TempProject project({{"pkg/a.py", kScene}, {"other.py", kFixed}});
  fs::create_symlink("a.py", project.path("pkg/b.py"));
  fs::create_symlink("pkg/a.py", project.path("c.py"));
  fs::create_directory_symlink("pkg", project.path("zlinked"));
  fs::create_hard_link(project.path("pkg/a.py"), project.path("pkg/hard.py"));
  const auto cwd = RunOptions{.cwd = project.root()};
  const auto report =
      run_vesk({"check", "--no-cache", "--format", "concise", "--select", "MLC113"}, cwd);
  EXPECT_EQ(report.out.substr(0, report.out.find(':')), "c.py") << report.out;
  EXPECT_EQ(std::count(report.out.begin(), report.out.end(), '\n'), 1) << report.out;
  const auto fixed =
      run_vesk({"check", "--format", "concise", "--select", "MLC113", "--fix"}, cwd);
  EXPECT_EQ(fixed.out, report.out);
  EXPECT_EQ(fixed.err, "fixed 1 issue(s) in 1 file(s)\n");
  EXPECT_EQ(project.read("pkg/a.py"), kFixed);
  EXPECT_TRUE(fs::is_symlink(project.path("pkg/b.py")));
  EXPECT_TRUE(fs::is_symlink(project.path("c.py")));
}

}  // namespace
