#pragma once

// The call records of a name resolution by their site, the call expression's range in its file.
// A site may hold more than one record (the walk records some expressions twice); its records
// keep their record order, and each question says whether it wants the first or the last.

#include <cstdint>
#include <span>
#include <vector>

#include "source/file_id.hpp"

namespace vesk::frontend::names {

struct CallSite;

class CallIndex {
 public:
  CallIndex() = default;
  // Over the records as the resolution lists them; a record's number is its position there.
  explicit CallIndex(std::span<const CallSite> calls);

  // The numbers of the records at exactly [start, end) of `file`, in record order.
  std::span<const std::uint32_t> at(source::FileId file, std::uint32_t start,
                                    std::uint32_t end) const;
  // The numbers of the records whose range lies within [start, end) of `file`, by range
  // (start, then end), equal ranges in record order.
  std::vector<std::uint32_t> within(source::FileId file, std::uint32_t start,
                                    std::uint32_t end) const;

 private:
  bool holds(source::FileId file) const {
    return !file_starts_.empty() && file < file_starts_.size() - 1;
  }

  // The records of file f are [file_starts_[f], file_starts_[f + 1]) of `keys_` and `records_`,
  // sorted by key (start, then end, in one word), then record number.
  std::vector<std::uint32_t> file_starts_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> records_;
};

}  // namespace vesk::frontend::names
