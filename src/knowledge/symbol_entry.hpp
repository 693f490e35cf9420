#pragma once

// What a knowledge profile says of one curated symbol: its kind, bases, effects, signature and
// renderer support, and what a class is. The query layer answers with these; the profile that
// holds them (`knowledge/profile.hpp`) stays behind it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/enum_names.hpp"

namespace vesk::knowledge {

// Stored order; kinds are indexed in this order.
enum class SymbolKind : std::uint8_t {
  Scene,
  Mobject,
  Vmobject,
  Animation,
  Camera,
  Function,
  Method,
  Constant,
};
VESK_ENUM_NAMES(SymbolKind, "scene", "mobject", "vmobject", "animation", "camera", "function",
                "method", "constant")
static_assert(util::enum_count<SymbolKind> == static_cast<std::size_t>(SymbolKind::Constant) + 1);

enum class AcceptedTarget : std::uint8_t { Mobject, VMobject };
VESK_ENUM_NAMES(AcceptedTarget, "Mobject", "VMobject")

enum class SceneMembershipEffect : std::uint8_t {
  Add,
  Remove,
  Replace,
  ReorderToFront,
  ReorderToBack,
  Clear,
  AddForeground,
  RemoveForeground,
  AddFixedInFrame,
  AddFixedOrientation,
  RemoveFixedInFrame,
  RemoveFixedOrientation,
  Play,
  Wait,
  RegisterSceneUpdater,
  RemoveSceneUpdater,
};
VESK_ENUM_NAMES(SceneMembershipEffect, "add", "remove", "replace", "reorder_to_front",
                "reorder_to_back", "clear", "add_foreground", "remove_foreground",
                "add_fixed_in_frame", "add_fixed_orientation", "remove_fixed_in_frame",
                "remove_fixed_orientation", "play", "wait", "register_scene_updater",
                "remove_scene_updater")
static_assert(util::enum_count<SceneMembershipEffect> ==
              static_cast<std::size_t>(SceneMembershipEffect::RemoveSceneUpdater) + 1);

// Every flag has three states: stated true, stated false, unstated (nullopt). Act only on a
// stated value.
struct SymbolEffects {
  std::optional<bool> animate_override;
  std::optional<bool> introducer;
  std::optional<bool> remover;
  std::optional<bool> replacement;
  std::optional<bool> suspends_updaters;
  std::optional<bool> auto_adds;
  std::optional<bool> requires_target;
  std::optional<bool> requires_saved_state;
  std::optional<bool> generates_target;
  std::optional<bool> saves_state;
  std::optional<SceneMembershipEffect> scene_membership;
  std::optional<bool> reorders_existing_to_front;
  std::optional<bool> renderer_divergent_membership;
  std::optional<bool> registers_updater;
  std::optional<bool> removes_updater;
  std::optional<bool> per_frame_callback;
  bool operator==(const SymbolEffects&) const = default;
};

struct ParamFact {
  std::string name;
  bool required = false;
  bool operator==(const ParamFact&) const = default;
};

struct SignatureFacts {
  std::vector<ParamFact> params;  // the receiver of a method is not listed
  bool accepts_var_args = false;
  bool operator==(const SignatureFacts&) const = default;
};

struct RendererCompat {
  std::optional<bool> cairo;
  std::optional<bool> opengl;
  std::optional<bool> opengl_only_mesh;
  std::optional<std::string> note;
  bool operator==(const RendererCompat&) const = default;
};

struct SymbolEntry {
  SymbolKind kind = SymbolKind::Constant;
  std::vector<std::string> bases;  // qualified names, in the order given
  std::optional<AcceptedTarget> accepted_target;
  std::optional<SymbolEffects> effects;
  std::optional<bool> returns_self;
  std::optional<SignatureFacts> signature;
  std::optional<RendererCompat> renderer;
  std::optional<std::string> note;
  bool operator==(const SymbolEntry&) const = default;
};

// Every curated symbol by its qualified name, in byte order.
using SymbolMap = std::map<std::string, SymbolEntry, std::less<>>;

// A curated symbol found by a lookup: the name under which it is curated and its entry,
// which lives in the profile that answered.
struct SymbolMatch {
  std::string name;
  const SymbolEntry* entry = nullptr;  // never null
};

enum class ClassCategory : std::uint8_t { Scene, VMobject, Mobject, Animation, Other };

struct ClassClassification {
  ClassCategory category = ClassCategory::Other;
  bool certain = false;  // false: only possible, part of the ancestry is unknown
  bool operator==(const ClassClassification&) const = default;
};

// What an instance of a curated symbol of the kind is as a class; none for a function, method or
// constant, which are no classes. The classifier (`frontend/classes.hpp`) builds on it.
constexpr std::optional<ClassCategory> class_category(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Scene: return ClassCategory::Scene;
    case SymbolKind::Mobject: return ClassCategory::Mobject;
    case SymbolKind::Vmobject: return ClassCategory::VMobject;
    case SymbolKind::Animation: return ClassCategory::Animation;
    case SymbolKind::Camera: return ClassCategory::Other;
    case SymbolKind::Function:
    case SymbolKind::Method:
    case SymbolKind::Constant: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vesk::knowledge
