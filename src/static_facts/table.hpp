#pragma once

// Records keyed by entity ID and written in ID order: the renderer risks and the coverage
// frontiers. Their number follows the document's size (a frontier for each unknown fact of each
// object around each play), not the analysis', so past a memory budget the records held so far
// go to a temporary file as one sorted run, and the runs are merged as the table is read. Runs of
// one size are merged into one when they become many, so a record is rewritten once per
// kMergeWidth-fold growth of the table and never more than a few times.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/function_ref.hpp"
#include "util/json.hpp"

namespace vesk::static_facts {

class EntityTable {
 public:
  // What a record whose ID is there already does.
  enum class Repeat : std::uint8_t {
    KeepFirst,     // it is dropped: the first record of an ID stands
    UniteReasons,  // its "reasons" join the stored ones, as a canonical set
  };
  static constexpr std::size_t kDefaultBudget = std::size_t{32} << 20;
  // Runs of one size merged into one run of the next size.
  static constexpr std::size_t kMergeWidth = 32;

  // For tests: opens the file of each run instead of `std::tmpfile`; one that cannot be read
  // back stands for a failing disk.
  static inline std::FILE* (*open_run_file)() = nullptr;

  explicit EntityTable(Repeat repeat, std::size_t budget = kDefaultBudget)
      : repeat_(repeat), budget_(budget) {}

  // The record of `id` while it is held in memory; one already written to a run is not found.
  util::json::Value* find_held(const std::string& id);
  void add(std::string id, util::json::Value record);
  // After the reasons of a found record were united with `more` in place.
  void grew(const util::json::Array& more);

  bool empty() const { return held_.empty() && runs_.empty(); }
  // Hands each record over once, in ID order, the repeats of an ID merged; the table is empty
  // afterwards. False when a run could not be read back or `each` returned false.
  bool drain(util::FunctionRef<bool(const util::json::Value&)> each);

  // For tests: the estimated bytes held in memory, the runs open, and the records written to
  // runs so far, each rewrite by a merge counted again.
  std::size_t held_bytes() const { return held_bytes_; }
  std::size_t runs() const { return runs_.size(); }
  std::uint64_t records_written() const { return records_written_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;

  // A sorted run in a temporary file; its level is how many merges made it (a run of level L
  // holds what about kMergeWidth^L spills held).
  struct Run {
    File file;
    std::size_t level = 0;
  };

  void spill();
  void compact_runs();
  // Merges the runs from `first` on (and the held records when `with_held`), handing each ID's
  // record over in ID order; false when a run could not be read back or `each` returned false.
  bool merge(std::size_t first, bool with_held,
             util::FunctionRef<bool(const std::string&, util::json::Value&)> each);
  void merge_into(util::json::Value& stored, const util::json::Value& other) const;

  Repeat repeat_;
  std::size_t budget_;
  std::map<std::string, util::json::Value, std::less<>> held_;
  std::size_t held_bytes_ = 0;
  // Oldest first; levels never grow from one run to the next.
  std::vector<Run> runs_;
  std::uint64_t records_written_ = 0;
  bool spill_failed_ = false;  // no temporary file could be written: everything stays held
};

// The reasons of `more` that `reasons` lacks, added; the whole kept a canonical set.
void unite_reasons(util::json::Array& reasons, const util::json::Array& more);

}  // namespace vesk::static_facts
