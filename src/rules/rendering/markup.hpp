#pragma once

// A validated subset of Pango markup: ten tag names, attributes only on `span`, five named
// entities and numeric references. Anything else leaves a text unjudged.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::rules::rendering {

struct MarkupTag {
  enum class Kind : std::uint8_t { Open, Close, SelfClosing, NotATag };
  Kind kind = Kind::NotATag;
  std::string name;    // Open and Close
  std::size_t after = 0;  // the index after the tag
};

// The tag at chars[at], which is a "<".
MarkupTag parse_markup_tag(std::span<const char32_t> chars, std::size_t at);

struct MarkupError {
  enum class Kind : std::uint8_t { MismatchedClose, UnmatchedClose, Unclosed, UnknownEntity };
  Kind kind = Kind::Unclosed;
  std::string name;        // the tag or entity; MismatchedClose: the closing tag
  std::string open_name;   // MismatchedClose: the open tag it meets
  std::string display() const;
  bool operator==(const MarkupError&) const = default;
};

struct MarkupOutsideSubset {
  bool operator==(const MarkupOutsideSubset&) const = default;
};
struct MarkupValid {
  bool operator==(const MarkupValid&) const = default;
};
using MarkupVerdict = std::variant<MarkupValid, MarkupOutsideSubset, MarkupError>;

MarkupVerdict validate_pango_markup(std::string_view text);

// The first closing tag that closes a name opened before it, nesting aside: plain text that
// holds such a pair shows the tags on screen.
std::optional<std::string> find_markup_tags(std::string_view text);

}  // namespace vesk::rules::rendering
