#pragma once

// The effects of a summarized function, stated relative to the callee (its receiver, its
// parameters, the objects it allocates) so that they can be replayed at any call site.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "semantic/heap/values.hpp"
#include "semantic/summaries/animation.hpp"
#include "semantic/summaries/facts.hpp"
#include "util/enum_names.hpp"

namespace vesk::semantic::summaries {

// A value relative to the callee: its receiver, the argument of one of its parameters, an
// object it allocates itself, a definite truth value, or anything else.
class SummaryValue {
 public:
  enum class Kind : std::uint8_t { SelfRef, Param, Fresh, LiteralBool, Opaque };

  SummaryValue() = default;  // Opaque
  static SummaryValue self_ref() { return SummaryValue(Value(SelfTag{})); }
  static SummaryValue param(std::uint32_t index) { return SummaryValue(Value(index)); }
  static SummaryValue fresh(AllocationSite site) { return SummaryValue(Value(site)); }
  static SummaryValue literal_bool(bool b) { return SummaryValue(Value(b)); }
  static SummaryValue opaque() { return SummaryValue(); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  std::uint32_t param_index() const { return std::get<std::uint32_t>(value_); }
  const AllocationSite& site() const { return std::get<AllocationSite>(value_); }
  bool literal() const { return std::get<bool>(value_); }

  bool operator==(const SummaryValue&) const = default;

 private:
  struct SelfTag {
    bool operator==(const SelfTag&) const = default;
  };
  struct OpaqueTag {
    bool operator==(const OpaqueTag&) const = default;
  };
  using Value = std::variant<SelfTag, std::uint32_t, AllocationSite, bool, OpaqueTag>;
  explicit SummaryValue(Value v) : value_(std::move(v)) {}

  Value value_{OpaqueTag{}};
};

// The aspect of an object that a mutation writes. Points, Style, Opacity, Membership and
// CameraState denote the same aspects as the channels of that name.
enum class MutationKind : std::uint8_t {
  Points,
  PathTopology,
  Style,
  Opacity,
  Membership,
  CameraState,
  Updaters,
  Unknown,
};
VESK_ENUM_NAMES(MutationKind, "Points", "PathTopology", "Style", "Opacity", "Membership",
                "CameraState", "Updaters", "Unknown")

// One effect of a callee on the abstract world.
struct SummaryEffect {
  struct Alloc {
    AllocationSite site;
    KindSet kind;
    bool operator==(const Alloc&) const = default;
  };
  struct SceneAdd {
    std::vector<SummaryValue> objects;
    bool reorders_existing = false;  // members already present move to the end
    bool foreground = false;
    bool operator==(const SceneAdd&) const = default;
  };
  struct SceneRemove {
    std::vector<SummaryValue> objects;
    bool operator==(const SceneRemove&) const = default;
  };
  struct AddChild {
    SummaryValue parent;
    SummaryValue child;
    bool operator==(const AddChild&) const = default;
  };
  struct RemoveChild {
    SummaryValue parent;
    SummaryValue child;
    bool operator==(const RemoveChild&) const = default;
  };
  struct RegisterUpdater {
    SummaryValue target;
    bool scene_level = false;  // on the scene itself rather than `target`
    UpdaterFact updater;
    bool operator==(const RegisterUpdater&) const = default;
  };
  struct RemoveUpdater {
    SummaryValue target;
    bool scene_level = false;
    CallbackRef callback;
    bool operator==(const RemoveUpdater&) const = default;
  };
  struct ClearUpdaters {
    SummaryValue target;
    bool operator==(const ClearUpdaters&) const = default;
  };
  struct Mutate {
    SummaryValue target;
    MutationKind kind = MutationKind::Unknown;
    bool operator==(const Mutate&) const = default;
  };
  struct GenerateTarget {
    SummaryValue target;
    bool operator==(const GenerateTarget&) const = default;
  };
  struct SaveState {
    SummaryValue target;
    bool operator==(const SaveState&) const = default;
  };
  struct CreateAnimation {
    AllocationSite site;
    AnimationState state;  // its own target set stays empty: `targets` names them
    std::vector<SummaryValue> targets;
    std::optional<SummaryValue> replacement_target;
    bool requires_target = false;       // needs a generated target on its target
    bool requires_saved_state = false;  // needs a saved state on its target
    bool operator==(const CreateAnimation&) const = default;
  };
  struct SetSelfAttr {
    std::string name;
    SummaryValue value;
    bool operator==(const SetSelfAttr&) const = default;
  };
  struct UnknownMutation {
    std::vector<SummaryValue> values;
    bool includes_scene = false;
    bool operator==(const UnknownMutation&) const = default;
  };

  enum class Kind : std::uint8_t {
    Alloc,
    SceneAdd,
    SceneRemove,
    AddChild,
    RemoveChild,
    RegisterUpdater,
    RemoveUpdater,
    ClearUpdaters,
    Mutate,
    GenerateTarget,
    SaveState,
    CreateAnimation,
    SetSelfAttr,
    UnknownMutation,
  };

  using Variant = std::variant<Alloc, SceneAdd, SceneRemove, AddChild, RemoveChild, RegisterUpdater,
                               RemoveUpdater, ClearUpdaters, Mutate, GenerateTarget, SaveState,
                               CreateAnimation, SetSelfAttr, UnknownMutation>;

  Variant value;

  Kind kind() const { return static_cast<Kind>(value.index()); }

  bool operator==(const SummaryEffect&) const = default;
};
VESK_ENUM_NAMES(SummaryEffect::Kind, "Alloc", "SceneAdd", "SceneRemove", "AddChild", "RemoveChild",
                "RegisterUpdater", "RemoveUpdater", "ClearUpdaters", "Mutate", "GenerateTarget",
                "SaveState", "CreateAnimation", "SetSelfAttr", "UnknownMutation")

void encode(json::Writer& w, const SummaryValue& v);
void encode(json::Writer& w, const SummaryEffect& v);

bool decode(json::Reader& r, SummaryValue& out);
bool decode(json::Reader& r, SummaryEffect& out);

}  // namespace vesk::semantic::summaries
