/*
 * Checks the record built for one source file and the manager that loads many of them.
 * SourceFile::from_bytes takes bytes through decoding, the line table, tokens, comments, limits
 * and parsing; a stage that fails leaves a load_error in the record instead of a module. The first
 * tests feed it bytes directly with made-up paths, so they need no disk. The manager tests use a
 * temporary directory and check that ids follow input order and that records survive being moved.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "python/dump.hpp"
#include "source/source_file.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::source::check_token_limits;
using vesk::source::collect_tokens;
using vesk::source::FileId;
using vesk::source::SourceFile;
using vesk::source::SourceInput;
using vesk::source::SourceManager;
using vesk::source::SourceSpan;

// Gives "" for a file without a module, so two broken records compare as equal. The dump needs the
// record's text next to the tree, which ties both to the same record.
std::string tree_dump(const SourceFile& file) {
  return file.module ? vesk::python::ast_dump(file.module->root(), file.text) : "";
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string nested_blocks(int depth) {
  // Line i is indented by i spaces, so each header opens one more level. Depth 2 gives "if x:", "
  // if x:" and "  pass", which is two levels of indentation.
  std::string text;
  for (int i = 0; i < depth; ++i) text += std::string(std::size_t(i), ' ') + "if x:\n";
  return text + std::string(std::size_t(depth), ' ') + "pass\n";
}

// The MLC000 message of a file built from these bytes, or "" when it has none.
std::string load_message(const std::string& bytes) {
  // Root and path are needed just for the display path; the bytes come from the argument.
  const SourceFile file = SourceFile::from_bytes(0, "/r", "/r/a.py", bytes);
  return file.load_error ? file.load_error->message : "";
}

TEST(SourceLimits, TokenLimitsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Limits are inclusive, so pairs of rows sit on either side of them. For tokens, "x = (" gives
  // 3, the 4094 pairs 8188 and the closing bracket 1: 8192 in all, with the line's end not
  // counted. The split row has 4098 and 4099 tokens, which would be too many together but is
  // counted per logical line. The mixed row nests 32 * 3 = 96 deep and then 96 again, so depth
  // must fall back to zero in between.
  const Case cases[] = {
      {"96 brackets", "x = " + repeat("(", 96) + "1" + repeat(")", 96) + "\n", ""},
      {"97 brackets", "x = " + repeat("(", 97) + "1" + repeat(")", 97) + "\n",
       "cannot analyze file: bracket nesting depth 97 exceeds the limit of 96"},
      {"mixed brackets",
       "x = " + repeat("[{(", 32) + repeat(")}]", 32) + "\ny = " + repeat("[", 96) +
           repeat("]", 96) + "\n",
       ""},
      {"96 blocks", nested_blocks(96), ""},
      {"97 blocks", nested_blocks(97),
       "cannot analyze file: indentation depth 97 exceeds the limit of 96"},
      {"64 minus signs", "x = " + repeat("-", 64) + "1\n", ""},
      {"65 minus signs", "x = " + repeat("-", 65) + "1\n",
       "cannot analyze file: a run of 65 prefix operators exceeds the limit of 64"},
      {"brackets do not break a run", "x = " + repeat("- (", 65) + "x" + repeat(")", 65) + "\n",
       "cannot analyze file: a run of 65 prefix operators exceeds the limit of 64"},
      {"nor line continuations", "x = " + repeat("not \\\n", 65) + "x\n",
       "cannot analyze file: a run of 65 prefix operators exceeds the limit of 64"},
      {"a name breaks a run", "x = " + repeat("~", 60) + "y + " + repeat("+", 60) + "1\n", ""},
      {"a new line breaks a run", "x = " + repeat("-", 60) + "1\ny = " + repeat("-", 60) + "1\n",
       ""},
      {"8192 tokens", "x = (" + repeat("1,", 4094) + ")\n", ""},
      {"8193 tokens", "x = (" + repeat("1,", 4094) + "1)\n",
       "cannot analyze file: a logical line of 8193 tokens exceeds the limit of 8192"},
      {"split over two lines",
       "x = (" + repeat("1,", 2047) + ")\ny = (" + repeat("1,", 2047) + "1)\n", ""},
      {"comments and blank lines do not count", "x = (" + repeat("1,  # c\n\n", 4094) + ")\n", ""},
      // Closing brackets never drive the depth below zero: only the parser objects.
      {"closing brackets stay at zero", ")" + repeat(")", 200) + "\n",
       "syntax error: unmatched ')'"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_message(c.text), c.message) << c.name;
}

TEST(SourceLimits, FileSize) {
  // One comment fills the file, 1 + 4194302 + 1 bytes, so the size limit is reached without coming
  // near the token or nesting limits.
  const std::string at_limit = "#" + std::string(4194304 - 2, 'x') + "\n";
  EXPECT_EQ(load_message(at_limit), "");
  EXPECT_EQ(load_message(at_limit + "\n"),
            "cannot analyze file: 4194305 bytes exceeds the 4194304-byte source limit");
}

TEST(SourceLimits, RecordKeepsTextTokensAndComments) {
  const std::string text =
      "# vesk: ignore[MLC101]\nx = " + repeat("(", 97) + "1" + repeat(")", 97) + "\n";
  const SourceFile file = SourceFile::from_bytes(3, "/r", "/r/pkg/a.py", text);
  ASSERT_TRUE(file.load_error.has_value());
  EXPECT_EQ(file.load_error->rule_id, "MLC000");
  EXPECT_EQ(file.load_error->path, "pkg/a.py");
  // A limit error points to the start of the file, not to the bracket that went too deep; the
  // depth is told in the message alone.
  EXPECT_EQ(file.load_error->span, (SourceSpan{{1, 1}, {1, 1}}));
  EXPECT_EQ(file.text, text);
  EXPECT_EQ(file.line_starts.size(), 3u);
  // Tokens and comments outlive the refusal, so a suppression comment in a file that is too deep
  // can still be read.
  EXPECT_FALSE(file.tokens.empty());
  ASSERT_EQ(file.comments.size(), 1u);
  EXPECT_EQ(file.comments[0].text, "# vesk: ignore[MLC101]");
}

TEST(SourceFileRecord, EmptyAndDecodedFiles) {
  const SourceFile empty = SourceFile::from_bytes(0, "/r", "/r/e.py", "");
  EXPECT_FALSE(empty.load_error.has_value());
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.encoding, "utf-8");
  // Even an empty text has one line, so lookups by line have an entry to work with.
  EXPECT_EQ(empty.line_starts, std::vector<std::uint32_t>{0});
  EXPECT_EQ(empty.newline, vesk::source::NewlineStyle::Lf);
  EXPECT_TRUE(empty.comments.empty());

  const SourceFile latin = SourceFile::from_bytes(
      1, "/r", "/r/l.py", "\xEF\xBB\xBF# coding: utf-8\r\nx = '\xC3\xA9'\r\n");
  EXPECT_FALSE(latin.load_error.has_value());
  EXPECT_TRUE(latin.byte_order_mark);
  EXPECT_EQ(latin.newline, vesk::source::NewlineStyle::Crlf);
  // Offsets count from the text after the mark is removed. The first line is 15 bytes plus CRLF,
  // so the second starts at 17; its 8 bytes plus CRLF end at 27.
  EXPECT_EQ(latin.line_starts, (std::vector<std::uint32_t>{0, 17, 27}));
  EXPECT_EQ(latin.position_at(25), (vesk::source::SourcePosition{2, 8}));
  EXPECT_EQ(latin.line_text(2), "x = '\xC3\xA9'");
  EXPECT_EQ(latin.slice(0, 8), "# coding");
}

TEST(SourceFileRecord, ParsedModuleOrSyntaxError) {
  const SourceFile empty = SourceFile::from_bytes(0, "/r", "/r/e.py", "");
  ASSERT_TRUE(empty.module.has_value());
  // An empty file is valid Python: it has a module with no statements, not a missing one.
  ASSERT_NE(empty.module->module(), nullptr);
  EXPECT_EQ(empty.module->module()->body.size(), 0u);

  const SourceFile good = SourceFile::from_bytes(0, "/r", "/r/g.py", "x = 1\nif x:\n    pass\n");
  EXPECT_FALSE(good.load_error.has_value());
  ASSERT_TRUE(good.module.has_value());
  EXPECT_EQ(good.module->module()->body.size(), 2u);

  // The error's column counts characters: the two-byte é counts once.
  const SourceFile bad =
      SourceFile::from_bytes(0, "/r", "/r/b.py", "# vesk: ignore[MLC101]\ny = 2\n\xC3\xA9 = )\n");
  EXPECT_FALSE(bad.module.has_value());
  ASSERT_TRUE(bad.load_error.has_value());
  EXPECT_EQ(bad.load_error->message, "syntax error: unmatched ')'");
  EXPECT_EQ(bad.load_error->span, (SourceSpan{{3, 5}, {3, 5}}));
  EXPECT_EQ(bad.load_error->path, "b.py");
  ASSERT_EQ(bad.comments.size(), 1u);  // suppression comments of a broken file still count
  EXPECT_FALSE(bad.tokens.empty());

  const SourceFile eof = SourceFile::from_bytes(0, "/r", "/r/c.py", "def f(:\n");
  ASSERT_TRUE(eof.load_error.has_value());
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test; the parser's own wording is left open.
  EXPECT_EQ(eof.load_error->message.rfind("syntax error: ", 0), 0u);
}

TEST(SourceFileRecord, Comments) {
  const std::string text =
      "x = 1  # after code\n\t# tab only\n \f# form feed\nif x:\n    # indented\n    pass\n";
  const SourceFile file = SourceFile::from_bytes(0, "/r", "/r/c.py", text);
  ASSERT_EQ(file.comments.size(), 4u);
  EXPECT_EQ(file.comments[0].text, "# after code");
  EXPECT_EQ(file.comments[0].line, 1u);
  // own_line tells whether something other than white space stands before the comment. Tabs and
  // form feeds do not count as code, as the second and third comments show.
  EXPECT_FALSE(file.comments[0].own_line);
  // Start and end are byte offsets with the end excluded: 5 bytes of code and 2 spaces put the #
  // at 7, and its 12 characters end at 19, before the line break.
  EXPECT_EQ(file.comments[0].start, 7u);
  EXPECT_EQ(file.comments[0].end, 19u);
  EXPECT_EQ(file.comments[1].line, 2u);
  EXPECT_TRUE(file.comments[1].own_line);
  EXPECT_EQ(file.comments[2].line, 3u);
  EXPECT_TRUE(file.comments[2].own_line);
  EXPECT_EQ(file.comments[3].text, "# indented");
  EXPECT_EQ(file.comments[3].line, 5u);
  EXPECT_TRUE(file.comments[3].own_line);
}

TEST(SourceFileRecord, Unanalyzable) {
  const SourceFile file = SourceFile::from_bytes(7, "/r", "/r/sub/bad.py", "x = 1\n\xFF\n");
  EXPECT_EQ(file.file_id, 7u);
  EXPECT_EQ(file.path, fs::path("/r/sub/bad.py"));
  EXPECT_EQ(file.display_path, "sub/bad.py");
  // Nothing of a failed decode is kept, not even the valid first line. The encoding becomes
  // "unknown" and the line table keeps its single entry.
  EXPECT_EQ(file.text, "");
  EXPECT_EQ(file.encoding, "unknown");
  EXPECT_FALSE(file.byte_order_mark);
  EXPECT_EQ(file.line_starts, std::vector<std::uint32_t>{0});
  EXPECT_TRUE(file.tokens.empty());
  ASSERT_TRUE(file.load_error.has_value());
  const auto& d = *file.load_error;
  EXPECT_EQ(d.rule_id, "MLC000");
  EXPECT_EQ(d.severity, vesk::rules::Severity::Error);
  EXPECT_EQ(d.confidence, vesk::rules::Confidence::Certain);
  EXPECT_EQ(d.path, "sub/bad.py");
  EXPECT_EQ(d.span, (SourceSpan{{1, 1}, {1, 1}}));
  EXPECT_EQ(d.message, "cannot decode file as utf-8 (invalid byte at offset 6)");
  EXPECT_EQ(
      d.explanation,
      "The file cannot be analyzed and is skipped; every other selected file is still analyzed.");
  EXPECT_TRUE(d.related_locations.empty());
  EXPECT_TRUE(d.evidence.empty());
  EXPECT_FALSE(d.estimated_cost.has_value());
  EXPECT_TRUE(d.applicable_profiles.empty());
  EXPECT_FALSE(d.fix.has_value());
}

class SourceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vesk-manager-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pkg");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SourceManagerTest, LoadsInInputOrder) {
  SourceManager manager;
  manager.root = dir_;
  // Two records are already present, so the test shows that load_all appends and numbers on from 2
  // instead of starting at 0.
  manager.files.resize(2);
  for (FileId i = 0; i < 2; ++i) manager.files[i].file_id = i;

  // Sizes vary so that workers finish out of order.
  std::vector<SourceInput> inputs;
  for (int i = 0; i < 200; ++i) {
    const fs::path path = dir_ / "pkg" / ("m" + std::to_string(i) + ".py");
    const std::string body = repeat("x = 1\n", (i * 7919) % 5000);
    // Even entries are read from disk and odd ones carry their bytes. The odd paths are not
    // written, so their text can come from the input alone.
    if (i % 2 == 0) {
      std::ofstream(path, std::ios::binary) << body;
      inputs.push_back({path, std::nullopt});
    } else {
      inputs.push_back({path, body});
    }
  }
  inputs.push_back({dir_ / "missing.py", std::nullopt});
  fs::create_directories(dir_ / "x.py");
  inputs.push_back({dir_ / "x.py", std::nullopt});

  const auto ids = manager.load_all(inputs);
  ASSERT_EQ(ids.size(), inputs.size());
  ASSERT_EQ(manager.files.size(), inputs.size() + 2);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(ids[i], i + 2);
    const SourceFile& file = manager.file(ids[i]);
    EXPECT_EQ(file.file_id, i + 2);
    EXPECT_EQ(file.path, inputs[i].path);
  }
  EXPECT_EQ(manager.file(2).display_path, "pkg/m0.py");
  EXPECT_EQ(manager.file(3).text, repeat("x = 1\n", 7919 % 5000));
  // The 200 modules take ids 2 to 201, so the missing file is 202 and the directory 203. Their
  // failures keep their places in the list and do not stop the others.
  EXPECT_EQ(manager.file(202).load_error->message, "cannot read file: No such file or directory");
  EXPECT_EQ(manager.file(203).load_error->message,
            "cannot read file: not a regular file (a directory, symlink target, socket, device, or "
            "FIFO cannot be "
            "analyzed)");
  EXPECT_TRUE(manager.load_all({}).empty());
}

TEST_F(SourceManagerTest, RelatedLocation) {
  SourceManager manager;
  manager.root = dir_;
  const std::vector<SourceInput> inputs = {
      {dir_ / "pkg" / "s.py", std::string("a = 1\nb = '\xC3\xA9' + c\n")}};
  manager.load_all(inputs);
  const auto related = manager.related_location(0, 15, 18, "used here");
  EXPECT_EQ(related.path, "pkg/s.py");
  EXPECT_EQ(related.span, (SourceSpan{{2, 9}, {2, 12}}));
  EXPECT_EQ(related.message, "used here");

  // Runs the death tests below in a freshly started process, because forking one that has had
  // several threads can leave locks held in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One file was loaded, so id 1 is the first one out of range.
  EXPECT_EXIT(manager.related_location(1, 0, 0, "x"), ::testing::ExitedWithCode(101),
              "FileId outside");
  EXPECT_EXIT(manager.related_location(0, 5, 4, "x"), ::testing::ExitedWithCode(101),
              "starts after its end");
}

TEST(SourceLimitsDirect, EmptyStreamAndFirstLimitWins) {
  EXPECT_FALSE(check_token_limits({}).has_value());
  // The bracket limit is met before the prefix run.
  const auto tokens = collect_tokens("x = " + repeat("-(", 97) + "1" + repeat(")", 97) + "\n");
  const auto exceeded = check_token_limits(tokens);
  ASSERT_TRUE(exceeded.has_value());
  // Brackets do not end a prefix run, so both counts grow together through the "-(" pairs. The
  // 65th minus arrives with 64 brackets open and passes its limit of 64, long before the depth
  // could reach 97. That is why the value is 65.
  EXPECT_EQ(exceeded->kind, vesk::source::SourceLimitError::Kind::PrefixOperatorRun);
  EXPECT_EQ(exceeded->value, 65u);
}

}  // namespace

namespace {

// Loading that takes the inputs' bytes over gives the records that loading from borrowed bytes
// gives, and their trees stay readable after the records move.
TEST_F(SourceManagerTest, TakingTheBytesGivesTheSameRecords) {
  // The rows cover good files, a mark that conflicts with its declaration, an invalid byte and a
  // syntax error, so failed records are compared too. The mark before "class" is a separate
  // literal because c would extend the hex escape.
  const std::vector<std::string> contents = {
      "",
      "x=1\n",  // short enough to live inside the string object
      "def function_with_a_long_name(argument):\n    return argument.attribute + 'text'  # note\n",
      "\xEF\xBB\xBF"
      "class Scene:\n    name = 'b\xC3\xA9'\n",
      "# -*- coding: latin-1 -*-\nname = '\xE9t\xE9'\n",
      "\xEF\xBB\xBF# coding: latin-1\nx = 1\n",
      "valid = 1\ninvalid = '\xFF'\n",
      "def broken(:\n    pass\n",
      repeat("value = call(first, second=[1, 2.5, 'three'])\n", 200),
  };
  std::vector<SourceInput> inputs;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    inputs.push_back({dir_ / ("m" + std::to_string(i) + ".py"), contents[i]});
  }
  SourceManager borrowed;
  borrowed.root = dir_;
  // Has to come first: load_all leaves the bytes in the inputs, while the taking call after it
  // empties them.
  borrowed.load_all(inputs);
  SourceManager taken;
  taken.root = dir_;
  taken.load_all_taking(inputs);
  // Moving from an optional leaves it engaged, so this holds because the loader resets it. A
  // caller cannot load the same inputs a second time.
  for (const auto& input : inputs) EXPECT_FALSE(input.bytes.has_value());

  // Records moved to new storage, as a growing list moves them.
  std::vector<SourceFile> moved;
  for (auto& file : taken.files) {
    // Growing by one slot at a time makes the vector find new storage again and again, so earlier
    // records are moved repeatedly and not just once.
    moved.reserve(moved.size() + 1);
    moved.push_back(std::move(file));
  }
  ASSERT_EQ(moved.size(), contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(i);
    const SourceFile& a = borrowed.files[i];
    const SourceFile& b = moved[i];
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.encoding, b.encoding);
    EXPECT_EQ(a.byte_order_mark, b.byte_order_mark);
    EXPECT_EQ(a.line_starts, b.line_starts);
    EXPECT_EQ(a.tokens.size(), b.tokens.size());
    EXPECT_EQ(a.comments, b.comments);
    EXPECT_EQ(a.load_error, b.load_error);
    EXPECT_EQ(a.module.has_value(), b.module.has_value());
    // Dumping after the moves shows that a tree does not depend on the old address of its text.
    // The short "x=1\n" is the hard case: such a string usually keeps its characters inside the
    // object, so they change address with the record.
    EXPECT_EQ(tree_dump(a), tree_dump(b));
  }
  EXPECT_EQ(moved[1].module->module()->body.size(), 1u);
  EXPECT_EQ(moved[4].encoding, "latin-1");
  EXPECT_TRUE(moved[3].byte_order_mark);
  EXPECT_EQ(moved[3].text.substr(0, 5), "class");
}

}  // namespace
