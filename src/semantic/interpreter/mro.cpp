/*
 * Computes Python method resolution orders with the C3 merge and finds the class in an order that
 * defines a method. A Linearizer walks the class statements of the project index and stores the
 * orders as linked cells in one vector, with a memo from class name to head cell. MroTable::build
 * runs one Linearizer over the requested classes, drops classes outside the project and fills two
 * lookup tables indexed by cell, so it has to run before the queries. c3_mro and the project_mro
 * functions use a fresh Linearizer for a single class. An unresolved base, an inheritance cycle or
 * bases without a consistent order makes a linearization fail.
 */
#include "semantic/interpreter/mro.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "frontend/index/project_index.hpp"

namespace vesk::semantic::interpreter::mro {

namespace {

// Both markers are negative, so any other value is an index into the cells.
constexpr std::int32_t kEnd = -1;
// Must not end up as a cell's `next`: the walks stop at kEnd alone and would use it as an index.
constexpr std::int32_t kFailed = -2;

// Linearizations as lists sharing their tails: a class with one base is that base's list with
// the class in front, so a long chain of single bases costs one cell per class.
class Linearizer {
 public:
  // Keeps references to both arguments, and the cells and the memo hold views of names. The index,
  // the visiting set and the strings given to linearize therefore have to outlive the object.
  Linearizer(const frontend::index::ProjectIndex& index,
             std::set<std::string, std::less<>>& visiting)
      : index_(index), visiting_(visiting) {}

  // The class statement that its qualified name stands for in this linearization, in place of
  // the index's entry.
  void set_own(const frontend::index::ClassInfo* own) { own_ = own; }

  // The head cell of the class's list, or kFailed.
  std::int32_t linearize(std::string_view root) {
    // The memo lasts across calls, so classes linearized for an earlier root are reused with their
    // cells.
    if (const auto it = memo_.find(root); it != memo_.end()) return it->second;
    const frontend::index::ClassInfo* root_info = find(root);
    // A class outside the index has no known bases and becomes a list of itself alone.
    if (root_info == nullptr) return remember(root, cons(root, kEnd));
    // Returned without a memo entry, as the name is in progress for the caller and may succeed
    // once that ends.
    if (visiting_.contains(root)) return kFailed;
    push(root, root_info);
    std::int32_t result = kFailed;
    // A depth-first walk with its own stack, so a deep hierarchy does not deepen the call stack.
    // The root's frame is the last to finish, which leaves its head in `result`.
    while (!stack_.empty()) {
      // A reference into the vector: push and finish make it invalid, so every branch that calls
      // one of them starts the loop again without touching it.
      Frame& frame = stack_.back();
      const auto& bases = frame.info->bases;
      // Checked before the first base is entered, because one unresolved base fails the class
      // whatever the others give.
      if (frame.next == 0) {
        bool unresolved = false;
        for (const auto& base : bases) unresolved = unresolved || !base.is_resolved();
        if (unresolved) {
          result = finish(kFailed);
          continue;
        }
      }
      if (frame.next < bases.size()) {
        const std::string_view base = bases[frame.next].text;
        if (const auto it = memo_.find(base); it != memo_.end()) {
          // A failed base fails the class as well, and so on down to the root.
          if (it->second == kFailed) {
            result = finish(kFailed);
          } else {
            ++frame.next;
          }
          continue;
        }
        const frontend::index::ClassInfo* info = find(base);
        if (info == nullptr) {
          remember(base, cons(base, kEnd));
          ++frame.next;
          continue;
        }
        // The base is still in progress further down the stack or in the caller, so the
        // inheritance is circular.
        if (visiting_.contains(base)) {
          result = finish(kFailed);
          continue;
        }
        // `next` is not advanced here. When the base is done, this frame looks at it again, finds
        // its result in the memo and then steps on or fails.
        push(base, info);
        continue;
      }
      // The merge reads the frame before finish pops it.
      result = finish(merge(frame));
    }
    return result;
  }

  struct Cell {
    std::string_view name;
    std::int32_t next;
  };
  const std::vector<Cell>& cells() const { return cells_; }

  std::vector<std::string> materialize(std::int32_t head) const {
    std::vector<std::string> out;
    for (std::int32_t at = head; at != kEnd; at = cells_[static_cast<std::size_t>(at)].next) {
      out.emplace_back(cells_[static_cast<std::size_t>(at)].name);
    }
    return out;
  }

 private:
  // A class being linearized; `next` is the first base whose list has not been confirmed yet.
  struct Frame {
    std::string_view name;
    const frontend::index::ClassInfo* info;
    std::size_t next = 0;
  };

  const frontend::index::ClassInfo* find(std::string_view name) const {
    // Checked before the index, so the replacement also holds where the class turns up as a base
    // of another.
    if (own_ != nullptr && name == own_->qualified_name) return own_;
    const auto it = index_.classes.find(name);
    return it == index_.classes.end() ? nullptr : &it->second;
  }

  // Appends, so a cell's successor has a lower index than the cell itself. MroTable::build relies
  // on this order.
  std::int32_t cons(std::string_view name, std::int32_t next) {
    cells_.push_back({name, next});
    return static_cast<std::int32_t>(cells_.size() - 1);
  }

  std::int32_t remember(std::string_view name, std::int32_t head) {
    memo_.emplace(name, head);
    return head;
  }

  void push(std::string_view name, const frontend::index::ClassInfo* info) {
    visiting_.emplace(name);
    stack_.push_back({name, info});
  }

  // Ends the top frame with `head` as its class's result; a failure is not remembered for a
  // class that the caller marked as visiting.
  std::int32_t finish(std::int32_t head) {
    const std::string_view name = stack_.back().name;
    // Each push is undone here, so the visiting set is back to what the caller passed once the
    // stack is empty.
    visiting_.erase(visiting_.find(name));
    stack_.pop_back();
    return remember(name, head);
  }

  std::vector<std::string_view> list(std::int32_t head) const {
    std::vector<std::string_view> out;
    for (std::int32_t at = head; at != kEnd; at = cells_[static_cast<std::size_t>(at)].next) {
      out.push_back(cells_[static_cast<std::size_t>(at)].name);
    }
    return out;
  }

  // The class followed by the merge of its bases' lists and the list of its bases.
  std::int32_t merge(const Frame& frame) {
    const auto& bases = frame.info->bases;
    if (bases.empty()) return cons(frame.name, kEnd);
    // With one base the merge gives that base's list unchanged.
    if (bases.size() == 1) return cons(frame.name, memo_.at(bases.front().text));

    std::vector<std::vector<std::string_view>> sequences;
    for (const auto& base : bases) sequences.push_back(list(memo_.at(base.text)));
    std::vector<std::string_view> declared;
    for (const auto& base : bases) declared.emplace_back(base.text);
    // The declared order goes in as a sequence of its own, which keeps the bases in the order in
    // which the class lists them.
    sequences.push_back(std::move(declared));

    // A name is a good candidate when no sequence holds it past its head.
    std::unordered_map<std::string_view, std::size_t> in_tails;
    for (const auto& sequence : sequences) {
      // Starts at 1 because the head is not part of the tail. A name counts once for each place in
      // a tail, so it is free when the count falls to 0.
      for (std::size_t i = 1; i < sequence.size(); ++i) ++in_tails[sequence[i]];
    }
    std::vector<std::size_t> heads(sequences.size(), 0);
    std::vector<std::string_view> merged;
    for (;;) {
      std::optional<std::string_view> candidate;
      bool any_left = false;
      for (std::size_t s = 0; s < sequences.size(); ++s) {
        if (heads[s] == sequences[s].size()) continue;
        any_left = true;
        const std::string_view head = sequences[s][heads[s]];
        const auto it = in_tails.find(head);
        if (it == in_tails.end() || it->second == 0) {
          candidate = head;
          break;
        }
      }
      if (!any_left) break;
      // Names are left but each head is still in some tail. X(A, B) with B(A) ends here: A waits
      // behind B in [B, A], and B waits behind A in [A, B].
      if (!candidate) return kFailed;
      merged.push_back(*candidate);
      // A good candidate sits only at heads: step past it, and the new heads leave the tails.
      for (std::size_t s = 0; s < sequences.size(); ++s) {
        if (heads[s] == sequences[s].size() || sequences[s][heads[s]] != *candidate) continue;
        ++heads[s];
        if (heads[s] < sequences[s].size()) --in_tails[sequences[s][heads[s]]];
      }
    }
    std::int32_t head = kEnd;
    // Built from the back, so that each cell's successor exists before the cell.
    for (auto it = merged.rbegin(); it != merged.rend(); ++it) head = cons(*it, head);
    return cons(frame.name, head);
  }

  const frontend::index::ProjectIndex& index_;
  const frontend::index::ClassInfo* own_ = nullptr;
  std::set<std::string, std::less<>>& visiting_;
  std::vector<Cell> cells_;
  std::vector<Frame> stack_;
  std::unordered_map<std::string_view, std::int32_t> memo_;
};

}  // namespace

// Links the names in place: three names get the successors 1, 2 and -1. Successors come after
// their cells here, unlike in the cells that MroTable::build makes.
MroList::MroList(const std::vector<std::string>& names) : size_(names.size()) {
  auto cells = std::make_shared<Cells>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    cells->push_back({names[i], i + 1 < names.size() ? static_cast<std::int32_t>(i + 1) : -1});
  }
  head_ = names.empty() ? -1 : 0;
  cells_ = std::move(cells);
}

// The rest of this order from `at` on, sharing the same cells. The walk is needed for the size
// alone: in an order of five, starting at the third class skips two and leaves three. `at` has to
// be an iterator of this order.
MroList MroList::from(const_iterator at) const {
  std::size_t skipped = 0;
  for (auto it = begin(); it != at && it != end(); ++it) ++skipped;
  return MroList(cells_, at.cell(), size_ - skipped);
}

// Linearizes the classes, copies the project's cells into a shared vector, fills both lookup
// tables by cell, and then gives each entry its order. The tables come after the last push, as
// they are sized by the number of cells.
void MroTable::build(const frontend::index::ProjectIndex& index,
                     const std::vector<std::string>& classes, const DefinesRef& defines,
                     const OwnMethods& own_methods) {
  std::set<std::string, std::less<>> visiting;
  Linearizer linearizer(index, visiting);
  std::vector<std::int32_t> raw_heads;
  raw_heads.reserve(classes.size());
  for (const std::string& cls : classes) raw_heads.push_back(linearizer.linearize(cls));

  // Each order without its classes outside the project, built cell by cell: a cell's successor
  // always comes before it, so every tail is ready when a cell needs it.
  auto cells = std::make_shared<MroList::Cells>();
  std::vector<std::size_t> sizes;
  // Keeps `sizes` in step with `cells`: a list is one longer than its tail, so no order has to be
  // walked for its length.
  const auto push = [&](std::string_view name, std::int32_t next) {
    cells->push_back({std::string(name), next});
    sizes.push_back(1 + (next < 0 ? 0 : sizes[static_cast<std::size_t>(next)]));
    return static_cast<std::int32_t>(cells->size() - 1);
  };
  const auto& raw = linearizer.cells();
  std::vector<std::int32_t> kept(raw.size(), -1);
  for (std::size_t c = 0; c < raw.size(); ++c) {
    const std::int32_t next = raw[c].next < 0 ? -1 : kept[static_cast<std::size_t>(raw[c].next)];
    // A cell outside the project is replaced by its nearest kept successor. For C, External, B the
    // cell of External maps to B's, so C links straight to B and its size is 2.
    kept[c] = index.classes.contains(raw[c].name) ? push(raw[c].name, next) : next;
  }
  std::vector<std::pair<std::string_view, std::int32_t>> heads;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const bool failed = raw_heads[i] == kFailed;
    // A class whose linearization failed gets a fresh cell with no successor, so its order is the
    // class alone and the entry carries the flag.
    heads.emplace_back(
        classes[i], failed ? push(classes[i], -1) : kept[static_cast<std::size_t>(raw_heads[i])]);
    entries_.insert_or_assign(classes[i], Entry{{}, failed});
  }

  // One row per cell and one column per method, holding the cell of the first class that defines
  // the method, or -1.
  first_defining_.assign(cells->size() * methods_.size(), -1);
  for (std::size_t c = 0; c < cells->size(); ++c) {
    const MroList::Cell& cell = (*cells)[c];
    for (std::size_t m = 0; m < methods_.size(); ++m) {
      std::int32_t& first = first_defining_[c * methods_.size() + m];
      if (defines(cell.name, m)) {
        first = static_cast<std::int32_t>(c);
      } else if (cell.next >= 0) {
        // The successor's row is complete by now because its index is lower. In a chain where cell
        // 2 leads to 1 and 1 to 0, a method defined in cell 0 alone gives 0 in all three rows.
        first = first_defining_[static_cast<std::size_t>(cell.next) * methods_.size() + m];
      }
    }
  }
  definers_.resize(cells->size());
  for (std::size_t c = 0; c < cells->size(); ++c) {
    const MroList::Cell& cell = (*cells)[c];
    // Starts from the successor's definers and then puts the class's own methods over them, so the
    // nearest definition wins.
    if (cell.next >= 0) definers_[c] = definers_[static_cast<std::size_t>(cell.next)];
    if (const auto own = own_methods.find(cell.name); own != own_methods.end()) {
      for (const std::string_view method : own->second) {
        definers_[c].insert_or_assign(method, static_cast<std::int32_t>(c));
      }
    }
  }
  cells_ = cells;
  for (const auto& [name, head] : heads) {
    Entry& entry = entries_.find(name)->second;
    // A class that the index does not hold can end up with head -1, which has no size entry and
    // stands for an empty order.
    entry.classes = MroList(cells_, head, head < 0 ? 0 : sizes[static_cast<std::size_t>(head)]);
  }
}

const MroTable::Entry* MroTable::find(std::string_view class_name) const {
  const auto it = entries_.find(class_name);
  return it == entries_.end() ? nullptr : &it->second;
}

// `order` has to come from this table, since its head cell selects the row, and `method` is a
// position in methods_. The name returned is a view into the table's cells.
std::optional<std::string_view> MroTable::first_defining(const MroList& order,
                                                         std::size_t method) const {
  const std::int32_t head = order.begin().cell();
  if (head < 0) return std::nullopt;
  const std::int32_t first =
      first_defining_[static_cast<std::size_t>(head) * methods_.size() + method];
  if (first < 0) return std::nullopt;
  return (*cells_)[static_cast<std::size_t>(first)].name;
}

// The search includes the class at `from` itself; to look past it, pass the next iterator. An end
// iterator or a method without a definer gives no value.
std::optional<std::string_view> MroTable::defining_class(MroList::const_iterator from,
                                                         std::string_view method) const {
  const std::int32_t head = from.cell();
  if (head < 0) return std::nullopt;
  const std::int32_t* first = definers_[static_cast<std::size_t>(head)].find(method);
  if (first == nullptr) return std::nullopt;
  return (*cells_)[static_cast<std::size_t>(*first)].name;
}

// Keeps classes outside the project in the result, unlike project_mro. Names already in `visiting`
// count as in progress, so reaching one of them fails, and the set is unchanged on return.
std::optional<std::vector<std::string>> c3_mro(const frontend::index::ProjectIndex& index,
                                               std::string_view class_name,
                                               std::set<std::string, std::less<>>& visiting) {
  Linearizer linearizer(index, visiting);
  const std::int32_t head = linearizer.linearize(class_name);
  if (head == kFailed) return std::nullopt;
  return linearizer.materialize(head);
}

namespace {

// Linearizes over all classes and filters afterwards, because an outside base still takes part in
// the merge and can affect the order of the rest. On failure the result is the class alone with
// the flag set.
ProjectMro project_order(const frontend::index::ProjectIndex& index, std::string_view class_name,
                         const frontend::index::ClassInfo* own) {
  std::set<std::string, std::less<>> visiting;
  Linearizer linearizer(index, visiting);
  linearizer.set_own(own);
  const std::int32_t head = linearizer.linearize(class_name);
  if (head == kFailed) return {{std::string(class_name)}, true};
  ProjectMro out;
  for (auto& name : linearizer.materialize(head)) {
    if (index.classes.contains(name)) out.classes.push_back(std::move(name));
  }
  return out;
}

}  // namespace

ProjectMro project_mro(const frontend::index::ProjectIndex& index, std::string_view class_name) {
  return project_order(index, class_name, nullptr);
}

// For a class statement that may differ from the index's entry of the same name: its own bases are
// used wherever that name occurs.
ProjectMro project_mro_of(const frontend::index::ProjectIndex& index,
                          const frontend::index::ClassInfo& cls) {
  return project_order(index, cls.qualified_name, &cls);
}

}  // namespace vesk::semantic::interpreter::mro
