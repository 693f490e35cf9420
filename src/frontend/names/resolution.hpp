#pragma once

// Name resolution: every call site of the project with its arguments and resolved callee, how
// each call expression is used by its statement, and every file's import and binding tables.
// Built once per analysis, right after the project index; read-only afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "frontend/names/call_index.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/names/module_names.hpp"
#include "frontend/names/record_store.hpp"
#include "source/file_id.hpp"

namespace vesk::source {
struct SourceManager;
struct ParsedModule;
}  // namespace vesk::source
namespace vesk::knowledge {
struct ProfileNameIndex;
}
namespace vesk::frontend::index {
struct ProjectIndex;
}

namespace vesk::frontend::names {

struct NameResolution {
  // Module after module in FileId order, each in walk order; a call's index is its position.
  std::vector<CallSite> call_sites;
  // `call_sites` by site; made by `index_calls`, after the last record is in.
  CallIndex call_index;
  CallUses call_uses;
  std::map<source::FileId, ModuleNames> names_by_file;
  // What the call records view; shared by copies, so that their views stay valid.
  std::shared_ptr<RecordStore> store = std::make_shared<RecordStore>();

  void index_calls() { call_index = CallIndex(call_sites); }
  // Of the records at exactly [start, end) of `file`, the last in record order, the one the
  // interpreter models; null when there is none.
  const CallSite* last_call_at(source::FileId file, std::uint32_t start, std::uint32_t end) const {
    const auto records = call_index.at(file, start, end);
    return records.empty() ? nullptr : &call_sites[records.back()];
  }
  // Every record at exactly [start, end) of `file`, in record order.
  std::vector<const CallSite*> every_call_at(source::FileId file, std::uint32_t start,
                                             std::uint32_t end) const {
    std::vector<const CallSite*> out;
    for (const std::uint32_t record : call_index.at(file, start, end))
      out.push_back(&call_sites[record]);
    return out;
  }

  friend bool operator==(const NameResolution& a, const NameResolution& b) {
    return a.call_sites == b.call_sites && a.call_uses == b.call_uses &&
           a.names_by_file == b.names_by_file;
  }
};

// The name resolution of every parsed file of `sources` against the finished index. Never fails.
// With `parallel`, runs of modules are resolved on the worker pool and joined in FileId order:
// the same result as on one thread.
NameResolution resolve_project_names(const source::SourceManager& sources,
                                     const index::ProjectIndex& index,
                                     const knowledge::ProfileNameIndex& profile_names,
                                     bool parallel = false);

// The call uses and the name tables of a run of modules in FileId order, in one walk of each:
// their uses appended to `uses` in key order, their tables to `tables`, their texts to `store`.
void collect_uses_and_names(std::span<const source::ParsedModule> modules, RecordStore& store,
                            CallUses& uses,
                            std::vector<std::pair<source::FileId, ModuleNames>>& tables);

}  // namespace vesk::frontend::names
