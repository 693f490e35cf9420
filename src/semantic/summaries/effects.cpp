/*
 * Converts summary values and effects to JSON and back, each as a variant name with its payload. A
 * value's payload is handled by hand in a switch. An effect's fields are described once, in an
 * `EffectTraits` specialization that both directions share, so writer and reader agree on names
 * and order. Writing picks the specialization by visiting the variant; reading turns the name into
 * an index and calls the matching entry of a table of decoders. The readers fill a local and
 * assign `out` only on success.
 */
#include "semantic/summaries/effects.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace vesk::semantic::summaries {

using heap::decode;
using heap::encode;

namespace {

// In the order of `SummaryValue::Kind`, since `decode` switches on the position found here:
// "Fresh" is 2, as is `Kind::Fresh`. Reordering one without the other would decode a value as
// another kind.
constexpr std::string_view kValueNames[] = {"SelfRef", "Param", "Fresh", "LiteralBool", "Opaque"};
// Parallel to `kValueNames`: Unit entries are a bare name, Newtype entries carry one payload.
constexpr json::VariantShape kValueShapes[] = {
    json::VariantShape::Unit, json::VariantShape::Newtype, json::VariantShape::Newtype,
    json::VariantShape::Newtype, json::VariantShape::Unit};

using Effect = SummaryEffect;
using json::FieldSpec;
using json::RecordSpec;

// The fields of each variant, in declared order, and the reader's expecting text.
template <class V>
struct EffectTraits;

template <>
struct EffectTraits<Effect::Alloc> {
  static constexpr FieldSpec kFields[] = {{"site"}, {"kind"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::Alloc", kFields};
  // `auto&` binds a const effect as well as a mutable one, so one `tie` can serve writing and
  // reading. The tuple carries no names: its order must be that of `kFields`.
  static auto tie(auto& e) { return std::tie(e.site, e.kind); }
};
template <>
struct EffectTraits<Effect::SceneAdd> {
  static constexpr FieldSpec kFields[] = {{"objects"}, {"reorders_existing"}, {"foreground"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::SceneAdd", kFields};
  // The last two are both bool, so swapping them here would still compile and exchange their
  // meaning in the JSON.
  static auto tie(auto& e) { return std::tie(e.objects, e.reorders_existing, e.foreground); }
};
template <>
struct EffectTraits<Effect::SceneRemove> {
  static constexpr FieldSpec kFields[] = {{"objects"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::SceneRemove", kFields};
  static auto tie(auto& e) { return std::tie(e.objects); }
};
template <>
struct EffectTraits<Effect::AddChild> {
  static constexpr FieldSpec kFields[] = {{"parent"}, {"child"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::AddChild", kFields};
  // Both members have the same type: only the order keeps the parent from being read as the child.
  static auto tie(auto& e) { return std::tie(e.parent, e.child); }
};
template <>
struct EffectTraits<Effect::RemoveChild> {
  static constexpr FieldSpec kFields[] = {{"parent"}, {"child"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::RemoveChild", kFields};
  static auto tie(auto& e) { return std::tie(e.parent, e.child); }
};
template <>
struct EffectTraits<Effect::RegisterUpdater> {
  static constexpr FieldSpec kFields[] = {{"target"}, {"scene_level"}, {"updater"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::RegisterUpdater", kFields};
  static auto tie(auto& e) { return std::tie(e.target, e.scene_level, e.updater); }
};
template <>
struct EffectTraits<Effect::RemoveUpdater> {
  static constexpr FieldSpec kFields[] = {{"target"}, {"scene_level"}, {"callback"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::RemoveUpdater", kFields};
  static auto tie(auto& e) { return std::tie(e.target, e.scene_level, e.callback); }
};
template <>
struct EffectTraits<Effect::ClearUpdaters> {
  static constexpr FieldSpec kFields[] = {{"target"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::ClearUpdaters", kFields};
  static auto tie(auto& e) { return std::tie(e.target); }
};
template <>
struct EffectTraits<Effect::Mutate> {
  static constexpr FieldSpec kFields[] = {{"target"}, {"kind"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::Mutate", kFields};
  static auto tie(auto& e) { return std::tie(e.target, e.kind); }
};
template <>
struct EffectTraits<Effect::GenerateTarget> {
  static constexpr FieldSpec kFields[] = {{"target"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::GenerateTarget", kFields};
  static auto tie(auto& e) { return std::tie(e.target); }
};
template <>
struct EffectTraits<Effect::SaveState> {
  static constexpr FieldSpec kFields[] = {{"target"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::SaveState", kFields};
  static auto tie(auto& e) { return std::tie(e.target); }
};
template <>
struct EffectTraits<Effect::CreateAnimation> {
  // `replacement_target` is the one std::optional member among the effects, and the one field
  // marked Optional.
  static constexpr FieldSpec kFields[] = {{"site"},
                                          {"state"},
                                          {"targets"},
                                          {"replacement_target", json::Presence::Optional},
                                          {"requires_target"},
                                          {"requires_saved_state"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::CreateAnimation", kFields};
  static auto tie(auto& e) {
    return std::tie(e.site, e.state, e.targets, e.replacement_target, e.requires_target,
                    e.requires_saved_state);
  }
};
template <>
struct EffectTraits<Effect::SetSelfAttr> {
  static constexpr FieldSpec kFields[] = {{"name"}, {"value"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::SetSelfAttr", kFields};
  static auto tie(auto& e) { return std::tie(e.name, e.value); }
};
template <>
struct EffectTraits<Effect::UnknownMutation> {
  static constexpr FieldSpec kFields[] = {{"values"}, {"includes_scene"}};
  static constexpr RecordSpec kSpec{"struct variant SummaryEffect::UnknownMutation", kFields};
  static auto tie(auto& e) { return std::tie(e.values, e.includes_scene); }
};

// One shape per alternative of the variant, so the size follows when an effect is added. Effects
// with a single field, such as `SaveState`, are Struct too: their field is still named.
constexpr auto kEffectShapes = [] {
  std::array<json::VariantShape, std::variant_size_v<Effect::Variant>> shapes{};
  shapes.fill(json::VariantShape::Struct);
  return shapes;
}();

// Reads the fields of alternative `I` into a fresh `V`, so a failure halfway leaves `out` as it
// was. The assignment selects the alternative by type, which works because each effect is a
// distinct struct.
template <std::size_t I>
bool decode_variant(json::Reader& r, Effect& out) {
  using V = std::variant_alternative_t<I, Effect::Variant>;
  V value;
  if (!decode_with<EffectTraits<V>>(r, value)) return false;
  out.value = std::move(value);
  return true;
}

using VariantDecoder = bool (*)(json::Reader&, Effect&);

// Expands to one function pointer per index, which lets an index known only at run time reach a
// template that needs it at compile time.
template <std::size_t... I>
constexpr std::array<VariantDecoder, sizeof...(I)> variant_decoders(std::index_sequence<I...>) {
  return {&decode_variant<I>...};
}

// Entry `i` decodes alternative `i`: "Mutate" is name 8, so `kDecoders[8]` is `decode_variant<8>`,
// which builds a `Mutate`. This holds as long as the names, `Kind` and `Variant` list the effects
// in the same order.
constexpr auto kDecoders = variant_decoders(std::make_index_sequence<kEffectShapes.size()>{});

}  // namespace

// The kinds without a payload are written as a plain string. Each accessor is called only under
// its own kind, as std::get throws on another alternative. There is no default: a new kind without
// a case would write nothing.
void encode(json::Writer& w, const SummaryValue& v) {
  switch (v.kind()) {
    case SummaryValue::Kind::SelfRef: w.string("SelfRef"); return;
    case SummaryValue::Kind::Param: encode_variant(w, "Param", v.param_index()); return;
    case SummaryValue::Kind::Fresh: encode_variant(w, "Fresh", v.site()); return;
    case SummaryValue::Kind::LiteralBool: encode_variant(w, "LiteralBool", v.literal()); return;
    case SummaryValue::Kind::Opaque: w.string("Opaque"); return;
  }
}

// For "Param" with payload 2, the index is 1, the callback reads 2 and `value` becomes `param(2)`.
bool decode(json::Reader& r, SummaryValue& out) {
  std::size_t variant = 0;
  SummaryValue value;
  if (!r.read_enum(kValueNames, kValueShapes, variant, [&](std::size_t index) {
        switch (index) {
          case 1: {
            std::uint32_t i = 0;
            if (!r.read_u32(i)) return false;
            value = SummaryValue::param(i);
            return true;
          }
          case 2: {
            AllocationSite site;
            if (!decode(r, site)) return false;
            value = SummaryValue::fresh(site);
            return true;
          }
          // Stands for index 3, LiteralBool, the remaining Newtype entry. Another kind with a
          // payload needs its own case, or it would be read as a bool here.
          default: {
            bool b = false;
            if (!r.read_bool(b)) return false;
            value = SummaryValue::literal_bool(b);
            return true;
          }
        }
      })) {
    return false;
  }
  // The unit kinds have no case in the callback. `value` starts as Opaque, so index 4 needs
  // nothing more, while SelfRef has to be set here.
  if (variant == 0) value = SummaryValue::self_ref();
  out = std::move(value);
  return true;
}

void encode(json::Writer& w, const SummaryEffect& v) {
  w.begin_object();
  // The key comes from the variant's index and the body from the visited alternative, so the two
  // cannot disagree while `Kind` and `Variant` share their order.
  w.key(util::enum_name(v.kind()));
  // `e` is a const reference; decay strips that, as `EffectTraits` is specialized for the plain
  // struct types only.
  std::visit([&](const auto& e) { encode_with<EffectTraits<std::decay_t<decltype(e)>>>(w, e); },
             v.value);
  w.end_object();
}

bool decode(json::Reader& r, SummaryEffect& out) {
  std::size_t variant = 0;
  SummaryEffect value;
  // The index found among the names selects the decoder, which fills the local `value`.
  if (!r.read_enum(util::enum_names<SummaryEffect::Kind>(), kEffectShapes, variant,
                   [&](std::size_t index) { return kDecoders[index](r, value); })) {
    return false;
  }
  out = std::move(value);
  return true;
}

}  // namespace vesk::semantic::summaries
