/*
 * Puts JSON lists and text lists into a reproducible order, so that the same content is written
 * and hashed the same way. Most JSON sorts only choose a sort text and leave the work to
 * sort_by_text; canonical_set keeps its texts beside the values because it also compares
 * neighbours to drop repeats.
 */
#include "static_facts/orders.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "static_facts/ids.hpp"

namespace vesk::static_facts {

namespace {

// Sorts `list` stably by a sort text computed once per element.
template <class KeyOf>
void sort_by_text(json::Array& list, KeyOf key_of) {
  if (list.size() < 2) return;
  std::vector<std::string> keys;
  keys.reserve(list.size());
  for (const json::Value& v : list) keys.push_back(key_of(v));
  // Positions are sorted instead of values, so each value moves only once: keys b, a, b give the
  // order 1, 0, 2, with the two b elements still in their first order.
  std::vector<std::size_t> order(list.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  json::Array sorted;
  sorted.reserve(list.size());
  for (std::size_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

}  // namespace

void sort_by_canonical_json(json::Array& list) { sort_by_text(list, compact_text); }

void canonical_set(json::Array& list) {
  if (list.size() < 2) return;
  std::vector<std::pair<std::string, json::Value>> keyed;
  keyed.reserve(list.size());
  // std::move is only a cast here, so compact_text reads v before emplace_back takes it.
  for (json::Value& v : list) keyed.emplace_back(compact_text(v), std::move(v));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  list.clear();
  const std::string* previous = nullptr;
  for (auto& [text, value] : keyed) {
    if (previous != nullptr && *previous == text) continue;
    // The pointer stays valid because keyed no longer grows and only the values are moved out.
    previous = &text;
    list.push_back(std::move(value));
  }
}

void sort_by_string_member(json::Array& list, std::string_view member) {
  sort_by_text(list, [member](const json::Value& v) {
    const json::Value* m = v.get(member);
    const std::string* s = m != nullptr ? m->as_string() : nullptr;
    return s != nullptr ? *s : std::string();
  });
}

void sort_by_first_element(json::Array& list) {
  sort_by_text(list, [](const json::Value& v) {
    const json::Array* a = v.as_array();
    const std::string* s = a != nullptr && !a->empty() ? a->front().as_string() : nullptr;
    return s != nullptr ? *s : std::string();
  });
}

void sorted_set(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end());
  // std::unique drops only neighbours, so the sort must come first.
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

void sort_texts(std::vector<std::string>& texts) { std::stable_sort(texts.begin(), texts.end()); }

json::Array text_array(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

}  // namespace vesk::static_facts
