/*
 * Reads a small subset of Pango markup, either to judge a whole text or to spot tags in one. Both
 * scans decode the text to code points and walk it by index, and the tag and entity readers tell
 * them where to go on. The validator keeps a stack of open tags and stops at the first problem,
 * with a separate verdict for syntax the readers do not cover. The tag finder steps over such
 * syntax and goes on.
 */
#include "rules/rendering/markup.hpp"

#include <algorithm>
#include <array>

#include "util/unicode.hpp"

namespace vesk::rules::rendering {
namespace {

// Names match in lower case only. The longest has five letters, which the length check in
// `parse_markup_tag` relies on: a longer name needs that limit raised too.
constexpr std::array<std::string_view, 10> kTags = {"b",   "i",   "s",   "u",    "tt",
                                                    "big", "sub", "sup", "span", "small"};

bool ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool ascii_xdigit(char32_t c) {
  return ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  for (const char32_t c : util::Utf8View(text)) out.push_back(c);
  return out;
}

// The cast keeps a character intact only if it is ASCII, so callers pass runs already limited to
// ASCII letters, digits and '#'.
std::string ascii_text(std::span<const char32_t> chars) {
  std::string out;
  for (const char32_t c : chars) out.push_back(static_cast<char>(c));
  return out;
}

// May return `chars.size()`, so callers check the bound before they read at the result.
std::size_t skip_white(std::span<const char32_t> chars, std::size_t i) {
  while (i < chars.size() && util::is_white_space(chars[i])) ++i;
  return i;
}

// The walk over an entity at chars[at] == '&'.
enum class EntityKind : std::uint8_t { Accepted, Unknown, Outside };
// `after` is the index just past the ';'. It stays 0 for `Outside`, so the kind must be tested
// before a scan moves there.
struct Entity {
  EntityKind kind;
  std::string name;
  std::size_t after = 0;
};

Entity read_entity(std::span<const char32_t> chars, std::size_t at) {
  std::size_t i = at + 1;
  // The bound lets the loop take a 17th character, and that is how the check below tells a name
  // that is too long from one of exactly 16.
  while (i < chars.size() && i - at - 1 <= 16 &&
         (chars[i] == U'#' || ascii_alnum(chars[i]))) {
    ++i;
  }
  const std::size_t length = i - at - 1;
  if (length > 16 || i >= chars.size() || chars[i] != U';') return {EntityKind::Outside, {}, 0};
  const std::string name = ascii_text(chars.subspan(at + 1, length));
  const std::size_t after = i + 1;
  if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos") {
    return {EntityKind::Accepted, name, after};
  }
  // "#38" is read as decimal and "#x26" as hexadecimal, while "#x" has no digits and is outside
  // the subset. A lone "#" skips this branch and ends as `Outside` as well.
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = std::string_view(name).substr(hex ? 2 : 1);
    const bool ok = !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char c) {
      return hex ? ascii_xdigit(static_cast<unsigned char>(c))
                 : ascii_digit(static_cast<unsigned char>(c));
    });
    if (ok) return {EntityKind::Accepted, name, after};
    return {EntityKind::Outside, {}, 0};
  }
  // A well-formed name that is not one of the five, such as "nbsp", is a definite error. One like
  // "a#b" or "1a" is left unjudged.
  if (!name.empty() && ascii_letter(static_cast<unsigned char>(name[0])) &&
      std::all_of(name.begin(), name.end(),
                  [](char c) { return ascii_alnum(static_cast<unsigned char>(c)); })) {
    return {EntityKind::Unknown, name, after};
  }
  return {EntityKind::Outside, {}, 0};
}

}  // namespace

// Expects chars[at] to be '<'. For "<b>" at 0 the name ends at index 2, where the '>' gives an
// open tag with `after` 3.
MarkupTag parse_markup_tag(std::span<const char32_t> chars, std::size_t at) {
  const MarkupTag not_a_tag{};
  std::size_t i = at + 1;
  const bool closing = i < chars.size() && chars[i] == U'/';
  if (closing) ++i;
  const std::size_t name_start = i;
  while (i < chars.size() && ascii_alnum(chars[i])) ++i;
  const std::size_t length = i - name_start;
  if (length < 1 || length > 5) return not_a_tag;
  std::string name = ascii_text(chars.subspan(name_start, length));
  if (std::find(kTags.begin(), kTags.end(), name) == kTags.end()) return not_a_tag;
  i = skip_white(chars, i);
  if (closing) {
    if (i < chars.size() && chars[i] == U'>') return {MarkupTag::Kind::Close, name, i + 1};
    return not_a_tag;
  }
  // Each pass either ends the tag or reads one attribute with its quoted value.
  while (true) {
    if (i >= chars.size()) return not_a_tag;
    if (chars[i] == U'/') {
      if (i + 1 < chars.size() && chars[i + 1] == U'>') {
        return {MarkupTag::Kind::SelfClosing, {}, i + 2};
      }
      return not_a_tag;
    }
    if (chars[i] == U'>') return {MarkupTag::Kind::Open, name, i + 1};
    // Attributes are read on span alone, so "<b x='1'>" is not a tag here.
    if (name != "span") return not_a_tag;
    const std::size_t attribute_start = i;
    while (i < chars.size() && ascii_alnum(chars[i])) ++i;
    if (i == attribute_start) return not_a_tag;
    i = skip_white(chars, i);
    // An attribute name with other characters stops short of the '=': "font_desc" ends at the
    // underscore, and the whole tag counts as not recognised.
    if (i >= chars.size() || chars[i] != U'=') return not_a_tag;
    i = skip_white(chars, i + 1);
    if (i >= chars.size() || (chars[i] != U'\'' && chars[i] != U'"')) return not_a_tag;
    const char32_t quote = chars[i];
    // The value runs to the same quote character that opened it, so a '>' or the other kind of
    // quote inside does not end the tag.
    ++i;
    while (i < chars.size() && chars[i] != quote) ++i;
    if (i >= chars.size()) return not_a_tag;
    i = skip_white(chars, i + 1);
  }
}

std::string MarkupError::display() const {
  switch (kind) {
    case Kind::MismatchedClose:
      return "closing tag </" + name + "> does not match open tag <" + open_name + ">";
    case Kind::UnmatchedClose: return "closing tag </" + name + "> has no matching open tag";
    case Kind::Unclosed: return "tag <" + name + "> is never closed";
    case Kind::UnknownEntity:
      return "unknown entity &" + name +
             "; (Pango only accepts &amp; &lt; &gt; &quot; &apos; and numeric &#...;)";
  }
  return {};
}

// For "<b>x</b>" the open tag pushes "b" and moves to 3, the text moves to 4, and the close pops
// "b" and moves to 8, which leaves the stack empty and the text valid.
MarkupVerdict validate_pango_markup(std::string_view text) {
  const std::vector<char32_t> chars = scalars(text);
  std::vector<std::string> open;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (chars[i] == U'<') {
      MarkupTag tag = parse_markup_tag(chars, i);
      switch (tag.kind) {
        case MarkupTag::Kind::Open: open.push_back(std::move(tag.name)); break;
        case MarkupTag::Kind::Close: {
          if (open.empty()) return MarkupError{MarkupError::Kind::UnmatchedClose, tag.name, {}};
          std::string top = std::move(open.back());
          open.pop_back();
          // Only the innermost open tag may be closed: "<b><i></b>" reports "b" against "i".
          if (top != tag.name) {
            return MarkupError{MarkupError::Kind::MismatchedClose, tag.name, top};
          }
          break;
        }
        case MarkupTag::Kind::SelfClosing: break;
        // Ends the scan without an error, even if tags are still open, because the rest can no
        // longer be judged.
        case MarkupTag::Kind::NotATag: return MarkupOutsideSubset{};
      }
      i = tag.after;
    } else if (chars[i] == U'&') {
      Entity entity = read_entity(chars, i);
      if (entity.kind == EntityKind::Outside) return MarkupOutsideSubset{};
      if (entity.kind == EntityKind::Unknown) {
        return MarkupError{MarkupError::Kind::UnknownEntity, std::move(entity.name), {}};
      }
      i = entity.after;
    } else {
      // A bare '>' also lands here and passes as text.
      ++i;
    }
  }
  // With several tags left open the innermost is named: "<b><i>" reports "i".
  if (!open.empty()) return MarkupError{MarkupError::Kind::Unclosed, open.back(), {}};
  return MarkupValid{};
}

std::optional<std::string> find_markup_tags(std::string_view text) {
  const std::vector<char32_t> chars = scalars(text);
  std::vector<std::string> opened;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (chars[i] != U'<') {
      ++i;
      continue;
    }
    MarkupTag tag = parse_markup_tag(chars, i);
    switch (tag.kind) {
      case MarkupTag::Kind::Open: opened.push_back(std::move(tag.name)); break;
      case MarkupTag::Kind::Close:
        // Any earlier opening of the same name counts, whatever the nesting, since names are not
        // removed from `opened`. "<b><i></b>" gives "b", and a close without an opening is passed
        // over.
        if (std::find(opened.begin(), opened.end(), tag.name) != opened.end()) return tag.name;
        break;
      case MarkupTag::Kind::SelfClosing: break;
      // The `continue` belongs to the while loop and skips the jump to `tag.after`. Moving one
      // character on lets "<<b>" still find the tag at the second '<'.
      case MarkupTag::Kind::NotATag: i += 1; continue;
    }
    i = tag.after;
  }
  return std::nullopt;
}

}  // namespace vesk::rules::rendering
