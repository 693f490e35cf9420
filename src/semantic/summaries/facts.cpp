/*
 * Normalizes, combines and serializes the small fact values. Name sets are sorted and freed of
 * duplicates when built, which the linear union in the join relies on. The decoders switch on
 * positions in the constant tables, so the tables, the encoders and the `case` numbers have to
 * change together. Each decoder fills a local value and assigns its output only once the whole
 * read has succeeded.
 */
#include "semantic/summaries/facts.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace vesk::semantic::summaries {

using heap::decode;
using heap::encode;

// Sorting comes first because `unique` only drops neighbours: {B, A, B} becomes {A, B}. An empty
// list creates no box, so a Known set without names differs from Unknown by `known_` alone.
KindSet KindSet::known(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  KindSet out;
  out.known_ = true;
  if (!names.empty()) out.names_ = util::CowBox<std::vector<std::string>>(std::move(names));
  return out;
}

const std::vector<std::string>& KindSet::names() const {
  static const std::vector<std::string> none;
  return names_ ? *names_ : none;
}

KindSet KindSet::join(const KindSet& a, const KindSet& b) {
  if (!a.known_ || !b.known_) return unknown();
  // Equal sets need no new vector, and returning `a` keeps its names shared.
  if (a.names_ == b.names_) return a;
  if (b.names().empty()) return a;
  if (a.names().empty()) return b;
  std::vector<std::string> names;
  names.reserve(a.names().size() + b.names().size());
  // `set_union` needs both inputs sorted and leaves its result sorted and without duplicates, so
  // {A, C} and {B, C} give {A, B, C} with no second pass through `known`.
  std::set_union(a.names().begin(), a.names().end(), b.names().begin(), b.names().end(),
                 std::back_inserter(names));
  KindSet out;
  out.known_ = true;
  out.names_ = util::CowBox<std::vector<std::string>>(std::move(names));
  return out;
}

// Eight names stay Known and a ninth makes the result Unknown, so repeated widening cannot grow a
// set without end.
KindSet KindSet::widen(const KindSet& a, const KindSet& b) {
  KindSet out = join(a, b);
  if (out.known_ && out.names().size() > kWidenCap) return unknown();
  return out;
}

namespace {

// A variant's place here is the index the decoder receives; its name and its shape must stand at
// the same place in both tables.
constexpr std::string_view kKindSetNames[] = {"Known", "Unknown"};
constexpr json::VariantShape kKindSetShapes[] = {json::VariantShape::Newtype,
                                                 json::VariantShape::Unit};
constexpr std::string_view kCallbackNames[] = {"Named", "Lambda", "Unknown"};
constexpr json::VariantShape kCallbackShapes[] = {
    json::VariantShape::Newtype, json::VariantShape::Newtype, json::VariantShape::Unit};

constexpr json::FieldSpec kSignatureFields[] = {{"positional_params", json::Presence::Optional},
                                                {"has_dt_named_param"},
                                                {"has_var_positional"},
                                                {"binds_positionally"}};
constexpr json::RecordSpec kSignatureSpec{"struct SignatureSummary", kSignatureFields};
constexpr json::FieldSpec kUpdaterFields[] = {{"callback"}, {"signature"}, {"time_based"}};
constexpr json::RecordSpec kUpdaterSpec{"struct UpdaterFact", kUpdaterFields};

}  // namespace

void encode(json::Writer& w, const KindSet& v) {
  if (v.is_known()) {
    encode_variant(w, "Known", v.names());
  } else {
    w.string("Unknown");
  }
}

void encode(json::Writer& w, const CallbackRef& v) {
  // `kind` is the index of the alternative held, so each case may call its own accessor; another
  // one would throw `std::bad_variant_access`.
  switch (v.kind()) {
    case CallbackRef::Kind::Named: encode_variant(w, "Named", v.name()); return;
    case CallbackRef::Kind::Lambda: encode_variant(w, "Lambda", v.site()); return;
    case CallbackRef::Kind::Unknown: w.string("Unknown"); return;
  }
}

void encode(json::Writer& w, const SignatureSummary& v) {
  encode_record(w, "positional_params", v.positional_params, "has_dt_named_param",
                v.has_dt_named_param, "has_var_positional", v.has_var_positional,
                "binds_positionally", v.binds_positionally);
}

void encode(json::Writer& w, const UpdaterFact& v) {
  encode_record(w, "callback", v.callback, "signature", v.signature, "time_based", v.time_based);
}

bool decode(json::Reader& r, KindSet& out) {
  std::size_t variant = 0;
  std::vector<std::string> names;
  if (!r.read_enum(kKindSetNames, kKindSetShapes, variant,
                   [&](std::size_t) { return decode(r, names); })) {
    return false;
  }
  // Going through `known` restores the order and uniqueness of the names even if the text lists
  // them unsorted or twice.
  out = variant == 0 ? KindSet::known(std::move(names)) : KindSet::unknown();
  return true;
}

bool decode(json::Reader& r, CallbackRef& out) {
  std::size_t variant = 0;
  CallbackRef value;
  if (!r.read_enum(kCallbackNames, kCallbackShapes, variant, [&](std::size_t index) {
        if (index == 0) {
          std::string name;
          if (!r.read_string(name)) return false;
          value = CallbackRef::named(std::move(name));
          return true;
        }
        // Index 1, Lambda: the Unit shape of Unknown has no payload to read, and `value` already
        // starts out as Unknown.
        AllocationSite site;
        if (!decode(r, site)) return false;
        value = CallbackRef::lambda(site);
        return true;
      })) {
    return false;
  }
  out = std::move(value);
  return true;
}

bool decode(json::Reader& r, SignatureSummary& out) {
  SignatureSummary value;
  if (!r.read_record(kSignatureSpec, [&](std::size_t field) {
        switch (field) {
          case 0: return decode(r, value.positional_params);
          case 1: return decode(r, value.has_dt_named_param);
          case 2: return decode(r, value.has_var_positional);
          default: return decode(r, value.binds_positionally);
        }
      })) {
    return false;
  }
  out = value;
  return true;
}

bool decode(json::Reader& r, UpdaterFact& out) {
  UpdaterFact value;
  if (!r.read_record(kUpdaterSpec, [&](std::size_t field) {
        switch (field) {
          case 0: return decode(r, value.callback);
          case 1: return decode(r, value.signature);
          default: return decode(r, value.time_based);
        }
      })) {
    return false;
  }
  out = std::move(value);
  return true;
}

}  // namespace vesk::semantic::summaries
