/*
 * Keeps records sorted by ID in a map and moves them to temporary files once their estimated size
 * passes a budget. `add` fills the map; `spill` writes it out as one sorted run and empties it,
 * and `compact_runs` then folds the newest runs together. `drain` merges the runs with what is
 * still held, so repeats of an ID that ended up in different runs meet only there or in a
 * compaction. The order of `runs_`, oldest first, decides which record of an ID counts as the
 * first, so every step that touches the vector must keep it.
 */
#include "static_facts/table.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "static_facts/orders.hpp"
#include "util/invariant.hpp"

namespace vesk::static_facts {

namespace json = util::json;

namespace {

// A rough count of the memory a value takes, enough to keep a table near its budget.
std::size_t estimate_bytes(const json::Value& value) {
  // Counted recursively: an array of the strings "abc" and "de" gives three times
  // sizeof(json::Value) plus 5 bytes.
  std::size_t bytes = sizeof(json::Value);
  if (const std::string* s = value.as_string()) {
    bytes += s->size();
  } else if (const json::Array* a = value.as_array()) {
    for (const json::Value& v : *a) bytes += estimate_bytes(v);
  } else if (const json::Object* o = value.as_object()) {
    for (const auto& [key, v] : *o) bytes += sizeof(std::string) + key.size() + estimate_bytes(v);
  }
  return bytes;
}

// ---- the runs' own encoding: exact for every value, so a record reads back as it was written

void put_size(std::string& out, std::uint64_t n) {
  // The bytes go out in the machine's own order, which is enough because a run is read back by the
  // table that wrote it.
  char bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  out.append(bytes, sizeof n);
}

void put_text(std::string& out, std::string_view text) {
  put_size(out, text.size());
  out.append(text);
}

void encode(const json::Value& value, std::string& out) {
  // The kind comes first as one byte, and `Decoder::value` chooses its branch by it, so both
  // switches must agree on the layout of each kind.
  out += static_cast<char>(value.kind());
  switch (value.kind()) {
    case json::Kind::Null: return;
    case json::Kind::Bool: out += *value.as_bool() ? '\1' : '\0'; return;
    case json::Kind::Unsigned: put_size(out, *value.as_unsigned()); return;
    // The cast keeps the bit pattern: -1 is stored with all 64 bits set and turns back into -1
    // when the decoder casts to signed.
    case json::Kind::Signed: put_size(out, static_cast<std::uint64_t>(*value.as_signed())); return;
    case json::Kind::Float: {
      std::uint64_t bits = 0;
      // Copying the bits avoids a round trip through decimal text, which could change the value.
      std::memcpy(&bits, value.as_float(), sizeof bits);
      put_size(out, bits);
      return;
    }
    case json::Kind::String: put_text(out, *value.as_string()); return;
    case json::Kind::Array:
      put_size(out, value.as_array()->size());
      for (const json::Value& v : *value.as_array()) encode(v, out);
      return;
    case json::Kind::Object:
      put_size(out, value.as_object()->size());
      for (const auto& [key, v] : *value.as_object()) {
        put_text(out, key);
        encode(v, out);
      }
      return;
  }
}

// Reads back what `encode` wrote, one value per call of `value`, which calls itself for nested
// ones. Running out of bytes or meeting an unknown kind gives nullopt, and that passes up through
// every enclosing array and object.
class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) {}

  std::optional<json::Value> value() {
    if (at_ >= bytes_.size()) return std::nullopt;
    const auto kind = static_cast<json::Kind>(bytes_[at_++]);
    std::uint64_t n = 0;
    switch (kind) {
      case json::Kind::Null: return json::Value();
      case json::Kind::Bool:
        if (at_ >= bytes_.size()) return std::nullopt;
        return json::Value(bytes_[at_++] != '\0');
      case json::Kind::Unsigned:
        if (!size(n)) return std::nullopt;
        return json::Value(static_cast<unsigned long long>(n));
      case json::Kind::Signed:
        if (!size(n)) return std::nullopt;
        return json::Value(static_cast<long long>(n));
      case json::Kind::Float: {
        if (!size(n)) return std::nullopt;
        double d = 0;
        std::memcpy(&d, &n, sizeof d);
        return json::Value(d);
      }
      case json::Kind::String: {
        std::string s;
        if (!text(s)) return std::nullopt;
        return json::Value(std::move(s));
      }
      case json::Kind::Array: {
        // Each element takes at least its kind byte, so a count above the number of bytes must be
        // damage; the check comes before `reserve` so that such a count is not used as a capacity.
        if (!size(n) || n > bytes_.size()) return std::nullopt;
        json::Array a;
        a.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
          auto v = value();
          if (!v) return std::nullopt;
          a.push_back(std::move(*v));
        }
        return json::Value(std::move(a));
      }
      case json::Kind::Object: {
        if (!size(n) || n > bytes_.size()) return std::nullopt;
        std::vector<json::Object::Member> members;
        members.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
          std::string key;
          if (!text(key)) return std::nullopt;
          auto v = value();
          if (!v) return std::nullopt;
          members.emplace_back(std::move(key), std::move(*v));
        }
        return json::Value(json::Object::from_members(std::move(members)));
      }
    }
    return std::nullopt;
  }
  // Bytes left over after one value mean that the record's length and its content disagree, which
  // `RunReader::next` treats as damage.
  bool done() const { return at_ == bytes_.size(); }

 private:
  bool size(std::uint64_t& n) {
    // `at_` never passes the end, so the subtraction cannot wrap; comparing what is left with the
    // wanted size also avoids an overflow of `at_ + n` in `text`.
    if (bytes_.size() - at_ < sizeof n) return false;
    std::memcpy(&n, bytes_.data() + at_, sizeof n);
    at_ += sizeof n;
    return true;
  }
  bool text(std::string& s) {
    std::uint64_t n = 0;
    if (!size(n) || bytes_.size() - at_ < n) return false;
    s.assign(bytes_.substr(at_, n));
    at_ += n;
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

bool read_exact(std::FILE* file, std::string& out, std::size_t n) {
  out.resize(n);
  return n == 0 || std::fread(out.data(), 1, n, file) == n;
}

bool read_size(std::FILE* file, std::uint64_t& n, bool& at_end) {
  char bytes[sizeof n];
  const std::size_t got = std::fread(bytes, 1, sizeof n, file);
  // A clean end is exactly zero bytes read at the end of the file. Between 1 and 7 bytes leave
  // `at_end` false, so a run cut off inside a size counts as damaged.
  at_end = got == 0 && std::feof(file) != 0;
  if (got != sizeof n) return false;
  std::memcpy(&n, bytes, sizeof n);
  return true;
}

// One sorted source of records: a run read back from its file.
struct RunReader {
  std::FILE* file;
  std::string id;
  json::Value record;
  bool live = false;

  // The next record, or the end; false on a damaged or unreadable run.
  bool next() {
    live = false;
    std::uint64_t id_size = 0;
    bool at_end = false;
    // At a clean end this returns true with `live` still false, so callers must look at both: the
    // result tells of failure, `live` tells whether there is a record.
    if (!read_size(file, id_size, at_end)) return at_end;
    std::uint64_t record_size = 0;
    std::string bytes;
    if (!read_exact(file, id, id_size) || !read_size(file, record_size, at_end) ||
        !read_exact(file, bytes, record_size)) {
      return false;
    }
    Decoder decoder(bytes);
    auto value = decoder.value();
    if (!value || !decoder.done()) return false;
    record = std::move(*value);
    live = true;
    return true;
  }
};

// Layout: ID length, ID, record length, encoded record. The ID "ab" with a null record takes 8 + 2
// + 8 + 1 = 19 bytes. `bytes` is a scratch buffer that the caller passes again to reuse its
// capacity.
bool write_record(std::FILE* file, const std::string& id, const json::Value& record,
                  std::string& bytes) {
  bytes.clear();
  put_text(bytes, id);
  std::string encoded;
  encode(record, encoded);
  put_text(bytes, encoded);
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Reached only under Repeat::UniteReasons and only when an ID repeats, so records of a KeepFirst
// table need no "reasons".
json::Array& reasons_of(json::Value& record) {
  json::Object* object = record.as_object();
  json::Value* reasons = object != nullptr ? object->find("reasons") : nullptr;
  json::Array* list = reasons != nullptr ? reasons->as_array() : nullptr;
  VESK_ASSERT(list != nullptr, "a merged record has a reasons array");
  return *list;
}

const json::Array& reasons_of(const json::Value& record) {
  const json::Value* reasons = record.get("reasons");
  const json::Array* list = reasons != nullptr ? reasons->as_array() : nullptr;
  VESK_ASSERT(list != nullptr, "a merged record has a reasons array");
  return *list;
}

}  // namespace

// When nothing is added the array is left as it is, so `reasons` must already be a canonical set
// on entry.
void unite_reasons(json::Array& reasons, const json::Array& more) {
  bool added = false;
  for (const json::Value& reason : more) {
    if (std::find(reasons.begin(), reasons.end(), reason) != reasons.end()) continue;
    reasons.push_back(reason);
    added = true;
  }
  if (added) canonical_set(reasons);
}

// The pointer stays good while other records are added, as map nodes do not move, but a spill
// clears the map and ends it. `add` and `grew` can both spill.
json::Value* EntityTable::find_held(const std::string& id) {
  const auto it = held_.find(id);
  return it != held_.end() ? &it->second : nullptr;
}

void EntityTable::add(std::string id, json::Value record) {
  // Only the map is searched. A repeat of an ID that is already in a run is stored like a new
  // record and is united or dropped when the runs are merged.
  if (json::Value* stored = find_held(id)) {
    if (repeat_ == Repeat::UniteReasons) {
      merge_into(*stored, record);
      grew(reasons_of(record));
    }
    return;
  }
  held_bytes_ += estimate_bytes(record) + sizeof(std::string) + id.size();
  held_.emplace(std::move(id), std::move(record));
  if (held_bytes_ > budget_) spill();
}

void EntityTable::grew(const json::Array& more) {
  // Reasons that were already stored are counted again, so the estimate can run high and a spill
  // come early, but no growth is missed.
  for (const json::Value& v : more) held_bytes_ += estimate_bytes(v);
  if (held_bytes_ > budget_) spill();
}

void EntityTable::merge_into(json::Value& stored, const json::Value& other) const {
  if (repeat_ != Repeat::UniteReasons) return;
  unite_reasons(reasons_of(stored), reasons_of(other));
}

void EntityTable::spill() {
  if (spill_failed_ || held_.empty()) return;
  File file(open_run_file != nullptr ? open_run_file() : std::tmpfile());
  bool ok = file != nullptr;
  std::string bytes;
  // The map's order is the ascending string order that `merge` relies on when it compares the
  // heads of the runs.
  for (auto it = held_.begin(); ok && it != held_.end(); ++it) {
    ok = write_record(file.get(), it->first, it->second, bytes);
    ++records_written_;
  }
  // Flushing brings out a write error, such as a full disk, while the records are still in memory;
  // `held_` may be cleared only after this succeeds.
  ok = ok && std::fflush(file.get()) == 0;
  if (!ok) {
    // No room for a run: the records stay in memory, as they would without a budget.
    spill_failed_ = true;
    return;
  }
  runs_.push_back(Run{std::move(file), 0});
  held_.clear();
  held_bytes_ = 0;
  compact_runs();
}

// A merge of many sorted sources: each round finds the least ID at any head, collects its records
// from every source that has it, and hands over one. Run files are only read, so a failed merge
// leaves them usable, but held records are moved out, so a caller passing `with_held` must clear
// `held_` afterwards.
bool EntityTable::merge(std::size_t first, bool with_held,
                        util::FunctionRef<bool(const std::string&, json::Value&)> each) {
  std::vector<RunReader> readers;
  readers.reserve(runs_.size() - first);
  bool ok = true;
  for (std::size_t r = first; r < runs_.size(); ++r) {
    std::FILE* run = runs_[r].file.get();
    ok = ok && std::fseek(run, 0, SEEK_SET) == 0;
    readers.push_back(RunReader{run, {}, {}, false});
    ok = ok && readers.back().next();
  }
  auto held = with_held ? held_.begin() : held_.end();
  // The held records came after every run: among equal IDs the runs go first, in their order.
  while (ok) {
    const std::string* least = nullptr;
    for (const RunReader& reader : readers) {
      if (reader.live && (least == nullptr || reader.id < *least)) least = &reader.id;
    }
    if (held != held_.end() && (least == nullptr || held->first < *least)) least = &held->first;
    if (least == nullptr) break;
    // A copy is needed because `least` points into a reader or the map, and `next` below
    // overwrites the reader's ID.
    const std::string id = *least;
    std::optional<json::Value> record;
    const auto take = [&](json::Value& value) {
      if (!record) {
        record = std::move(value);
      } else {
        merge_into(*record, value);
      }
    };
    // Oldest run first, so the first record taken is the base and later ones only add to it. With
    // "c" in run 0, in run 1 and in memory, run 0's record is kept, and the others give their
    // reasons or are dropped.
    for (RunReader& reader : readers) {
      if (!reader.live || reader.id != id) continue;
      take(reader.record);
      ok = ok && reader.next();
    }
    if (held != held_.end() && held->first == id) {
      take(held->second);
      ++held;
    }
    ok = ok && each(id, *record);
  }
  return ok;
}

// Merging every run whenever runs become many rewrites the whole table each time, which grows
// with the square of its size. Only the newest kMergeWidth runs of one level are merged, into a
// run of the next: they are the last ones, so the runs stay in the order their records came.
void EntityTable::compact_runs() {
  while (!spill_failed_ && runs_.size() >= kMergeWidth) {
    const std::size_t first = runs_.size() - kMergeWidth;
    const std::size_t level = runs_.back().level;
    // Levels never rise along the vector, so equal levels at both ends of the window mean that all
    // kMergeWidth runs in it share that level.
    if (runs_[first].level != level) return;
    File file(open_run_file != nullptr ? open_run_file() : std::tmpfile());
    bool ok = file != nullptr;
    std::string bytes;
    ok = ok && merge(first, false, [&](const std::string& id, json::Value& record) {
           ++records_written_;
           return write_record(file.get(), id, record, bytes);
         });
    ok = ok && std::fflush(file.get()) == 0;
    if (!ok) {
      // The runs stay as they are, and so do the records from now on.
      spill_failed_ = true;
      return;
    }
    // The source runs are closed only once the merged one is flushed, and it takes their place at
    // the end. The loop then looks again: with 31 runs of level 1 before 32 of level 0, the first
    // pass makes a 32nd run of level 1 and the second merges those into one of level 2.
    runs_.resize(first);
    runs_.push_back(Run{std::move(file), level + 1});
  }
}

bool EntityTable::drain(util::FunctionRef<bool(const json::Value&)> each) {
  const bool ok =
      merge(0, true, [&](const std::string&, json::Value& record) { return each(record); });
  // Cleared on failure too, since the merge has already moved records out of the map. A failed
  // drain cannot be repeated, and `each` may have seen some of the records by then.
  held_.clear();
  held_bytes_ = 0;
  runs_.clear();
  return ok;
}

}  // namespace vesk::static_facts
