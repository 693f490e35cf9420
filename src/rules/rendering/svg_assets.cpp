/*
 * Walks an SVG text once from left to right and collects what the import cannot convert. `run`
 * alternates between character data and markup; `markup` recognises the construct at a `<` and
 * hands an opening tag to `start_tag`, which records unsupported elements, ids and hrefs. They
 * share the cursor `at_` and the stack `open_`, and a false from `markup` ends the scan with no
 * result, dropping issues already found.
 */
#include "rules/rendering/svg_assets.hpp"

#include <array>
#include <set>

#include "util/ascii.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::rendering::svg_assets {
namespace {

constexpr std::array<std::string_view, 5> kUnsupported = {"text", "image", "filter", "mask",
                                                          "clipPath"};

bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_name_start(char c) { return util::is_ascii_alpha(c) || c == '_' || c == ':'; }
bool is_name_char(char c) {
  return util::is_ascii_alnum(c) || c == '-' || c == '.' || c == ':' || c == '_';
}

// Drops a namespace prefix, so `xlink:href` gives `href`; a name without a colon comes back whole.
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool only_white_space(std::string_view text) {
  for (const char32_t c : util::Utf8View(text)) {
    if (!util::is_white_space(c)) return false;
  }
  return true;
}

// Holds views into the scanned text, which must outlive the scanner. The cursor is not reset, so
// one scanner serves one `run`.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<std::vector<std::string>> run() {
    while (true) {
      const std::size_t lt = text_.find('<', at_);
      const std::size_t data_end = lt == std::string_view::npos ? text_.size() : lt;
      if (!character_data_ok(text_.substr(at_, data_end - at_))) return std::nullopt;
      if (lt == std::string_view::npos) break;
      at_ = lt;
      if (!markup()) return std::nullopt;
    }
    // An element still open, or a text without a root, gives no result rather than an empty list.
    if (!open_.empty() || !root_seen_) return std::nullopt;
    for (const std::string& reference : references_) {
      // Only references within the document are checked: `#a` needs an id `a`, while a bare `#`
      // and `a.svg` are passed over. Waiting until the end lets a reference come before the
      // element it names.
      if (reference.size() >= 2 && reference[0] == '#' && !ids_.contains(reference.substr(1))) {
        issues_.insert("unresolved href `" + reference + "`");
      }
    }
    return std::vector<std::string>(issues_.begin(), issues_.end());
  }

 private:
  // An `&` is refused because entities are not decoded here. Outside the root element only white
  // space may stand.
  bool character_data_ok(std::string_view data) const {
    if (data.find('&') != std::string_view::npos) return false;
    return !open_.empty() || only_white_space(data);
  }

  bool starts(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

  // Skips past the first `terminator` found at or after `from`.
  bool skip_to(std::string_view terminator, std::size_t from) {
    const std::size_t end = text_.find(terminator, from);
    if (end == std::string_view::npos) return false;
    at_ = end + terminator.size();
    return true;
  }

  std::optional<std::string_view> name() {
    if (at_ >= text_.size() || !is_name_start(text_[at_])) return std::nullopt;
    const std::size_t start = at_;
    while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  void skip_space() {
    while (at_ < text_.size() && is_tag_space(text_[at_])) ++at_;
  }

  // Expects `at_` on a `<`. Comments and CDATA must be tested before the general `<!` case, which
  // refuses a doctype.
  bool markup() {
    if (starts("<!--")) {
      const std::size_t end = text_.find("-->", at_ + 4);
      if (end == std::string_view::npos) return false;
      if (text_.substr(at_ + 4, end - at_ - 4).find("--") != std::string_view::npos) return false;
      at_ = end + 3;
      return true;
    }
    // CDATA is content, so it needs an open element; 9 is the length of its opener.
    if (starts("<![CDATA[")) return !open_.empty() && skip_to("]]>", at_ + 9);
    if (starts("<?")) return skip_to("?>", at_ + 1);
    if (starts("</")) {
      at_ += 2;
      const auto closing = name();
      if (!closing) return false;
      skip_space();
      if (at_ >= text_.size() || text_[at_] != '>') return false;
      // Names are compared with their prefix, so `<svg:g>` closed by `</g>` is refused.
      if (open_.empty() || open_.back() != *closing) return false;
      open_.pop_back();
      ++at_;
      return true;
    }
    if (starts("<!")) return false;
    ++at_;
    return start_tag();
  }

  bool start_tag() {
    const auto element = name();
    if (!element) return false;
    // An empty stack means this is a root: a second one is refused, as is one whose local name is
    // not `svg`.
    if (open_.empty()) {
      if (root_seen_) return false;
      root_seen_ = true;
      if (local_name(*element) != "svg") return false;
    }
    const std::string_view local = local_name(*element);
    for (const std::string_view unsupported : kUnsupported) {
      if (local == unsupported) issues_.insert("unsupported <" + std::string(local) + ">");
    }
    std::set<std::string_view> attributes;
    while (true) {
      skip_space();
      // A self-closing element never enters `open_`, since no closing tag will come to remove it.
      if (starts("/>")) {
        at_ += 2;
        return true;
      }
      if (starts(">")) {
        open_.push_back(*element);
        ++at_;
        return true;
      }
      const auto attribute = name();
      // Full names are compared, so `href` and `xlink:href` may stand together but neither may
      // repeat. In a tag cut off by the end of the text `name` fails too, which ends the loop.
      if (!attribute || !attributes.insert(*attribute).second) return false;
      skip_space();
      if (at_ >= text_.size() || text_[at_] != '=') return false;
      ++at_;
      skip_space();
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return false;
      const char quote = text_[at_];
      const std::size_t close = text_.find(quote, at_ + 1);
      if (close == std::string_view::npos) return false;
      const std::string_view value = text_.substr(at_ + 1, close - at_ - 1);
      at_ = close + 1;
      if (value.find_first_of("&<") != std::string_view::npos) return false;
      const std::string_view attribute_local = local_name(*attribute);
      if (attribute_local == "href") references_.emplace_back(value);
      if (attribute_local == "id" && !value.empty()) ids_.emplace(value);
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<std::string_view> open_;
  bool root_seen_ = false;
  std::set<std::string> issues_;
  std::set<std::string, std::less<>> ids_;
  std::vector<std::string> references_;
};

}  // namespace

std::optional<std::vector<std::string>> scan_svg_text(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace vesk::rules::rendering::svg_assets
