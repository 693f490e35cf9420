/*
 * Turns Python source text into tokens, either in one pass or on demand in batches. A stack of
 * modes drives the scanner: the module's regular mode sits at the bottom and each open f-string
 * adds an entry, whose state says whether the next step reads literal text or ordinary tokens.
 * Indentation, open brackets and the first error are kept beside that stack. A second pass over
 * the finished tokens turns soft keywords from names into keywords, because that can depend on how
 * a line ends. Text is usable up to its first NUL or malformed UTF-8 byte, and reaching that byte
 * ends the stream with an error. The incremental form hands out just the tokens whose kind can no
 * longer change.
 */
#include "python/lexer.hpp"
#include "util/prefault.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <cstring>

namespace vesk::python::detail {

namespace {

// Token buffers of finished lexers, kept per thread: every file's stream is built in memory that
// is already mapped, and only the kept result is copied out at its exact size. A few buffers,
// because a lexer can run while another is alive on the same thread.
constexpr std::size_t kKeptTokenBuffers = 4;
// A buffer above 64 MiB is freed rather than kept, so one huge file does not pin its memory to the
// thread for good.
constexpr std::size_t kMaxKeptTokenBufferBytes = std::size_t{64} << 20;

// Thread-local, so taking and returning buffers needs no lock; a buffer goes back to the list of
// the thread that destroys the lexer.
std::vector<std::vector<Token>>& kept_token_buffers() {
  thread_local std::vector<std::vector<Token>> kept;
  return kept;
}

// The buffer is moved out of the list, so two lexers alive on one thread cannot share storage. It
// comes back empty but with its old capacity, or with none when the list is empty.
std::vector<Token> take_token_buffer() {
  auto& kept = kept_token_buffers();
  if (kept.empty()) return {};
  std::vector<Token> buffer = std::move(kept.back());
  kept.pop_back();
  return buffer;
}

// A capacity of zero means there is no memory worth keeping. Clearing drops the tokens but leaves
// the capacity, which is the point of keeping the buffer; a buffer refused here is freed by its
// owner.
void give_back_token_buffer(std::vector<Token>&& buffer) {
  if (buffer.capacity() == 0 || buffer.capacity() * sizeof(Token) > kMaxKeptTokenBufferBytes)
    return;
  auto& kept = kept_token_buffers();
  if (kept.size() >= kKeptTokenBuffers) return;
  buffer.clear();
  kept.push_back(std::move(buffer));
}

// Negative, so it cannot collide with a byte value from 0 to 255, and the character tests below
// reject it without a special case.
constexpr int kEof = -1;
constexpr int kTabSize = 8;
constexpr int kMaxIndent = 100;        // indentation levels
constexpr int kMaxLevel = 200;         // nested brackets
constexpr int kMaxFStringLevel = 150;  // nested f-strings
constexpr int kMaxExprNesting = 3;     // replacement fields nested in format parts

// Bytes from 128 up are let through here as parts of UTF-8 sequences; verify_identifier later
// checks the decoded code points. The parameter is an int so that kEof stays distinct from byte
// 255.
bool is_ident_start(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128;
}
bool is_ident_char(int c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_xdigit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length test is a quick exit: the shortest keywords, such as "if", have two letters and the
// longest, such as "continue", have eight. "match", "case" and "type" come out as Name here and
// are settled by SoftKeywords.
TokenKind keyword_or_name(std::string_view word) {
  if (word.size() < 2 || word.size() > 8) return TokenKind::Name;
  auto is = [&](std::string_view k) { return word == k; };
  switch (word[0]) {
    case 'F': return is("False") ? TokenKind::False : TokenKind::Name;
    case 'N': return is("None") ? TokenKind::None : TokenKind::Name;
    case 'T': return is("True") ? TokenKind::True : TokenKind::Name;
    case 'a':
      if (is("and")) return TokenKind::And;
      if (is("as")) return TokenKind::As;
      if (is("assert")) return TokenKind::Assert;
      if (is("async")) return TokenKind::Async;
      if (is("await")) return TokenKind::Await;
      return TokenKind::Name;
    case 'b': return is("break") ? TokenKind::Break : TokenKind::Name;
    case 'c':
      if (is("class")) return TokenKind::Class;
      if (is("continue")) return TokenKind::Continue;
      return TokenKind::Name;
    case 'd':
      if (is("def")) return TokenKind::Def;
      if (is("del")) return TokenKind::Del;
      return TokenKind::Name;
    case 'e':
      if (is("elif")) return TokenKind::Elif;
      if (is("else")) return TokenKind::Else;
      if (is("except")) return TokenKind::Except;
      return TokenKind::Name;
    case 'f':
      if (is("finally")) return TokenKind::Finally;
      if (is("for")) return TokenKind::For;
      if (is("from")) return TokenKind::From;
      return TokenKind::Name;
    case 'g': return is("global") ? TokenKind::Global : TokenKind::Name;
    case 'i':
      if (is("if")) return TokenKind::If;
      if (is("import")) return TokenKind::Import;
      if (is("in")) return TokenKind::In;
      if (is("is")) return TokenKind::Is;
      return TokenKind::Name;
    case 'l': return is("lambda") ? TokenKind::Lambda : TokenKind::Name;
    case 'n':
      if (is("nonlocal")) return TokenKind::Nonlocal;
      if (is("not")) return TokenKind::Not;
      return TokenKind::Name;
    case 'o': return is("or") ? TokenKind::Or : TokenKind::Name;
    case 'p': return is("pass") ? TokenKind::Pass : TokenKind::Name;
    case 'r':
      if (is("raise")) return TokenKind::Raise;
      if (is("return")) return TokenKind::Return;
      return TokenKind::Name;
    case 't': return is("try") ? TokenKind::Try : TokenKind::Name;
    case 'w':
      if (is("while")) return TokenKind::While;
      if (is("with")) return TokenKind::With;
      return TokenKind::Name;
    case 'y': return is("yield") ? TokenKind::Yield : TokenKind::Name;
    default: return TokenKind::Name;
  }
}

// EndOfFile doubles as the "no such token" answer in this function and the two below; it is not a
// real end of the stream. lex_operator reports an invalid character when it gets it from here.
TokenKind one_char(int c) {
  switch (c) {
    case '(': return TokenKind::Lpar;
    case ')': return TokenKind::Rpar;
    case '[': return TokenKind::Lsqb;
    case ']': return TokenKind::Rsqb;
    case ':': return TokenKind::Colon;
    case ',': return TokenKind::Comma;
    case ';': return TokenKind::Semi;
    case '+': return TokenKind::Plus;
    case '-': return TokenKind::Minus;
    case '*': return TokenKind::Star;
    case '/': return TokenKind::Slash;
    case '|': return TokenKind::Vbar;
    case '&': return TokenKind::Amper;
    case '<': return TokenKind::Less;
    case '>': return TokenKind::Greater;
    case '=': return TokenKind::Equal;
    case '.': return TokenKind::Dot;
    case '%': return TokenKind::Percent;
    case '{': return TokenKind::Lbrace;
    case '}': return TokenKind::Rbrace;
    case '~': return TokenKind::Tilde;
    case '^': return TokenKind::CircumFlex;
    case '@': return TokenKind::At;
    case '!': return TokenKind::Exclamation;
    default: return TokenKind::EndOfFile;  // not an operator
  }
}

// Gives EndOfFile when the pair is no operator, and lex_operator then hands the second character
// back. No pair starts with a bracket, so returning early on a match cannot skip the bracket
// bookkeeping.
TokenKind two_chars(int c1, int c2) {
  switch (c1) {
    case '!':
      if (c2 == '=') return TokenKind::NotEqual;
      break;
    case '%':
      if (c2 == '=') return TokenKind::PercentEqual;
      break;
    case '&':
      if (c2 == '=') return TokenKind::AmperEqual;
      break;
    case '*':
      if (c2 == '*') return TokenKind::DoubleStar;
      if (c2 == '=') return TokenKind::StarEqual;
      break;
    case '+':
      if (c2 == '=') return TokenKind::PlusEqual;
      break;
    case '-':
      if (c2 == '=') return TokenKind::MinusEqual;
      if (c2 == '>') return TokenKind::Rarrow;
      break;
    case '/':
      if (c2 == '/') return TokenKind::DoubleSlash;
      if (c2 == '=') return TokenKind::SlashEqual;
      break;
    case ':':
      if (c2 == '=') return TokenKind::ColonEqual;
      break;
    case '<':
      if (c2 == '<') return TokenKind::LeftShift;
      if (c2 == '=') return TokenKind::LessEqual;
      break;
    case '=':
      if (c2 == '=') return TokenKind::EqEqual;
      break;
    case '>':
      if (c2 == '=') return TokenKind::GreaterEqual;
      if (c2 == '>') return TokenKind::RightShift;
      break;
    case '@':
      if (c2 == '=') return TokenKind::AtEqual;
      break;
    case '^':
      if (c2 == '=') return TokenKind::CircumflexEqual;
      break;
    case '|':
      if (c2 == '=') return TokenKind::VbarEqual;
      break;
    default: break;
  }
  return TokenKind::EndOfFile;
}

// Asked after two_chars has matched the first two characters. The operators here all end in "=",
// hence the early exit; the ellipsis is read in normal_mode instead.
TokenKind three_chars(int c1, int c2, int c3) {
  if (c3 != '=') return TokenKind::EndOfFile;
  if (c1 == '*' && c2 == '*') return TokenKind::DoubleStarEqual;
  if (c1 == '/' && c2 == '/') return TokenKind::DoubleSlashEqual;
  if (c1 == '<' && c2 == '<') return TokenKind::LeftShiftEqual;
  if (c1 == '>' && c2 == '>') return TokenKind::RightShiftEqual;
  return TokenKind::EndOfFile;
}

// One entry of the mode stack: the module's regular mode at the bottom, one entry per open
// f-string above it.
struct Mode {
  bool fstring_mode = false;  // scanning literal text of an f-string (else regular tokens)
  bool in_fstring = false;    // this entry belongs to an f-string
  char quote = 0;
  std::uint8_t quote_size = 0;
  bool raw = false;
  // Brackets open inside this f-string's fields, of all three shapes despite the name: "(" and "["
  // count as well as "{".
  int curly_depth = 0;
  // Bracket depth at which the innermost open field began, or -1 when no field is open. In
  // f"{x:{w}}" it is 0 while x is read and 1 while w is read, with curly_depth at 1 and 2. A "}"
  // that brings curly_depth back to this value closes the field.
  int expr_start_depth = -1;
  bool expr_end_seen = false;  // a top-level "!", ":" or "}" of the current field was met
  std::uint32_t start = 0;     // offset of the f-string's first prefix letter
  std::uint32_t public_index = 0;
  StringKind kind = StringKind::FString;
  std::uint8_t prefix_length = 0;
};

// Scans the text one step at a time into its own token vector. It holds a view of the text, which
// must outlive it. Copying is disabled because the destructor gives the token buffer back to the
// thread's list.
class Lexer {
 public:
  Lexer(std::string_view text, LexMode mode) : text_(text), mode_(mode) {
    bad_ = first_bad_byte(text);
    n_ = bad_;
    truncated_ = bad_ < text.size();
    std::size_t len = text.size();
    bool needs_newline = len > 0 && text[len - 1] != '\n' && text[len - 1] != '\r';
    // Text without a final line break gets a virtual one, so its last logical line still ends in
    // Newline. For "x", n_ is 1 and vlen_ is 2: nextc gives "x", then a line break, then kEof.
    // Truncated text gets none, since its end is an error anyway.
    vlen_ = n_ + ((needs_newline && !truncated_) ? 1 : 0);
    modes_.push_back(Mode{});
    tokens_ = take_token_buffer();
    // A starting guess of one token per four bytes of source; the vector still grows if the text
    // is denser.
    tokens_.reserve(text.size() / 4 + 16);
  }
  ~Lexer() { give_back_token_buffer(std::move(tokens_)); }
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  // Produces the next token(s); false once the stream has ended.
  bool step() {
    // One call may add several tokens (a run of Dedents and the token after them) or none at all,
    // as inside an f-string in Public mode. Callers therefore loop on the result and not on the
    // token count.
    if (done_) return false;
    Mode& cur = modes_.back();
    if (cur.in_fstring && cur.fstring_mode) {
      fstring_mode();
    } else {
      normal_mode();
    }
    return !done_;
  }
  bool finished() const { return done_; }
  std::vector<Token>& tokens() { return tokens_; }
  std::optional<SyntaxError>& error() { return error_; }
  // Whether the error is a bracket still open at the end of the text.
  bool error_is_unclosed_bracket() const { return unclosed_bracket_; }

 private:
  // ---- character access (CR LF and lone CR read as one LF) ----
  int nextc() {
    // Reading at the end does not move pos_, so kEof can be read repeatedly and backup has nothing
    // to undo for it.
    if (pos_ >= vlen_) return kEof;
    if (pos_ >= n_) {
      ++pos_;
      return '\n';
    }
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    ++pos_;
    // Folding CR LF here means the rest of the scanner tests for one line break character, though
    // the pair takes two bytes of offset.
    if (c == '\r') {
      if (pos_ < n_ && text_[pos_] == '\n') ++pos_;
      return '\n';
    }
    return c;
  }
  // Undoes the latest nextc and must get the character that call returned. Several characters go
  // back in reverse order of reading. A line break read from CR LF moves back two bytes; the
  // virtual line break lies past n_, where there is no text to inspect, and moves back one.
  void backup(int c) {
    if (c == kEof) return;
    if (c == '\n' && pos_ >= 2 && pos_ <= n_ && text_[pos_ - 1] == '\n' &&
        text_[pos_ - 2] == '\r') {
      pos_ -= 2;
    } else {
      pos_ -= 1;
    }
  }
  // Sees the same character nextc would, with CR shown as LF, but leaves pos_ alone.
  int peekc() const {
    if (pos_ >= vlen_) return kEof;
    if (pos_ >= n_) return '\n';
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    return c == '\r' ? '\n' : c;
  }
  // After the virtual line break pos_ is n_ + 1. Clamping keeps token ranges and error offsets
  // inside the usable text.
  std::uint32_t clamp(std::uint32_t offset) const { return offset > n_ ? n_ : offset; }

  // Offset of the line break ending the line at `offset` (or of the text's end).
  std::uint32_t line_end(std::uint32_t offset) const {
    while (offset < n_ && text_[offset] != '\n' && text_[offset] != '\r') ++offset;
    return offset;
  }
  // Line of the text's last character: a string left open is detected on the line its final
  // line break ends, not on the empty line after it.
  std::uint32_t last_line() const {
    std::uint32_t end = n_;
    if (end > 0 && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) {
      end -= (end > 1 && text_[end - 1] == '\n' && text_[end - 2] == '\r') ? 2 : 1;
    }
    return line_of(end);
  }

  std::uint32_t line_of(std::uint32_t offset) const {
    std::uint32_t line = 1;
    std::uint32_t end = clamp(offset);
    for (std::uint32_t i = 0; i < end; ++i) {
      char c = text_[i];
      if (c == '\n') {
        ++line;
      } else if (c == '\r') {
        if (i + 1 < end && text_[i + 1] == '\n') ++i;
        ++line;
      }
    }
    return line;
  }

  // ---- output ----
  bool suppressed() const { return mode_ == LexMode::Public && modes_.size() > 1; }

  void emit(TokenKind kind, std::uint32_t start, std::uint32_t end, std::uint8_t flags = 0) {
    // In Public mode an f-string becomes a single String token when its outermost quotes close, so
    // whatever is lexed inside it is dropped here.
    if (suppressed()) return;
    Token t;
    t.kind = kind;
    t.flags = flags;
    t.start = clamp(start);
    t.end = clamp(end);
    tokens_.push_back(t);
  }

  // Ends the stream. The first error wins, since a later call finds done_ set and returns.
  void fail(std::string message, std::uint32_t offset) {
    if (done_) return;
    done_ = true;
    // With truncated text, an error found at the cut, such as an unterminated string, is merely a
    // symptom of stopping there. The bad byte itself is reported instead.
    if (truncated_ && pos_ >= n_) {
      bad_byte_error();
      return;
    }
    error_ = SyntaxError{std::move(message), clamp(offset)};
  }

  void bad_byte_error() {
    done_ = true;
    unsigned char b = static_cast<unsigned char>(text_[bad_]);
    if (b == 0) {
      error_ = SyntaxError{"source code cannot contain null bytes", bad_};
    } else {
      error_ = SyntaxError{fmt::format("invalid UTF-8 byte 0x{:02x} in source", b), bad_};
    }
  }

  // ---- regular mode ----
  void normal_mode();
  void finish_at_eof();
  bool continuation_line();  // after a backslash; false on error
  void lex_name_or_prefixed_string(int c);
  void lex_number(int c);
  bool decimal_tail(int& c);
  bool verify_end_of_number(int c, const char* kind);
  bool lookahead(const char* test);
  void lex_string(int quote);
  void start_fstring(int quote);
  bool verify_identifier(std::uint32_t start, std::uint32_t end);
  void lex_operator(int c);

  // ---- f-string literal mode ----
  void fstring_mode();

  std::string_view text_;
  LexMode mode_;
  // The scanner's view of the end: nextc and peekc do not read text_ at or beyond this offset.
  std::uint32_t n_ = 0;     // usable length (up to the first bad byte)
  std::uint32_t vlen_ = 0;  // n_ plus a virtual final newline
  std::uint32_t bad_ = 0;
  bool truncated_ = false;
  std::uint32_t pos_ = 0;
  // Offset where the token being read begins, including any string prefix letters. Emitted ranges
  // and many error offsets start here.
  std::uint32_t tok_start_ = 0;
  bool done_ = false;
  std::vector<Token> tokens_;
  std::optional<SyntaxError> error_;
  bool unclosed_bracket_ = false;

  // Set at the start of the text and after each line break read in regular mode; the next pass
  // through normal_mode then measures indentation.
  bool atbol_ = true;
  bool blankline_ = false;
  // Index of the current level in the two stacks below. Entry 0 is column 0 and is not popped.
  int indent_ = 0;
  // Indentation tokens still owed: positive for Indent, negative for Dedent.
  int pendin_ = 0;
  // Columns of the open levels, measured twice: here a tab advances to the next multiple of eight,
  // while in altindstack_ it counts as one column. Both measures must agree on how two lines
  // compare, or the indentation depends on the tab width and is rejected.
  std::array<int, kMaxIndent + 1> indstack_{};
  std::array<int, kMaxIndent + 1> altindstack_{};
  int level_ = 0;
  // Open brackets and their offsets, shared by the module and all open f-strings; the valid
  // entries lie below level_.
  std::array<char, kMaxLevel> parenstack_{};
  std::array<std::uint32_t, kMaxLevel> parenoffset_{};
  std::array<std::uint32_t, kMaxLevel> parenline_{};
  std::vector<Mode> modes_;
};

// Expects the backslash to have been read. The line break must follow at once, and something must
// follow the line break: a backslash at the very end of the text is an error even though the
// virtual line break comes after it. The character looked at is given back.
bool Lexer::continuation_line() {
  int c = nextc();
  if (c != '\n') {
    fail("unexpected character after line continuation character", pos_ > 0 ? pos_ - 1 : 0);
    return false;
  }
  c = nextc();
  if (c == kEof) {
    fail("unexpected EOF while parsing", pos_);
    return false;
  }
  backup(c);
  return true;
}

// The order of the checks picks the message: a bad byte first, then an open bracket, then an open
// f-string. With none of these, an empty EndOfFile token is placed at the end of the text. Open
// indentation has already been closed by then, because the end of the text is measured as a line
// at column 0.
void Lexer::finish_at_eof() {
  if (truncated_) {
    bad_byte_error();
    return;
  }
  if (level_ > 0) {
    char open = parenstack_[level_ - 1];
    fail(fmt::format("'{}' was never closed", open), parenoffset_[level_ - 1]);
    unclosed_bracket_ = error_.has_value();
    return;
  }
  if (modes_.size() > 1) {
    fail("f-string: expecting '}'", pos_);
    return;
  }
  emit(TokenKind::EndOfFile, n_, n_);
  done_ = true;
}

// Reads one token in regular mode, preceded by the Indent or Dedents its line start calls for.
// Blank lines and line breaks inside brackets loop back within the same call. The cur reference
// goes stale if an f-string is opened, so each branch that may do so returns straight away.
void Lexer::normal_mode() {
  Mode& cur = modes_.back();
  int c = 0;
nextline:
  blankline_ = false;
  if (atbol_) {
    int col = 0;
    int altcol = 0;
    // Column of the first backslash when a line begins with whitespace and a continuation. The
    // indentation of the joined line is what stood before that backslash, not what the next
    // physical line adds.
    int cont_line_col = 0;
    std::uint32_t line_start = pos_;
    atbol_ = false;
    for (;;) {
      c = nextc();
      if (c == ' ') {
        ++col;
        ++altcol;
      } else if (c == '\t') {
        // From column 3 a tab leads to (3 / 8 + 1) * 8 = 8, while altcol goes from 3 to 4.
        col = (col / kTabSize + 1) * kTabSize;
        altcol = altcol + 1;
      } else if (c == '\f') {
        // A form feed restarts the count, so whitespace before it does not count as indentation.
        col = altcol = 0;
      } else if (c == '\\') {
        cont_line_col = cont_line_col ? cont_line_col : col;
        if (!continuation_line()) return;
      } else {
        break;
      }
    }
    backup(c);
    // Lines holding nothing but whitespace or a comment do not open or close blocks, whatever
    // their indentation.
    if (c == '#' || c == '\n') blankline_ = true;
    if (!blankline_ && level_ == 0) {
      if (cont_line_col) {
        col = cont_line_col;
        altcol = cont_line_col;
      }
      if (col == indstack_[indent_]) {
        // A line indented by one tab has col 8 and altcol 1; one indented by eight spaces has col
        // 8 and altcol 8. The equal first measure alone would put them in the same block, so the
        // second one rejects the mix.
        if (altcol != altindstack_[indent_]) {
          fail("inconsistent use of tabs and spaces in indentation", line_start);
          return;
        }
      } else if (col > indstack_[indent_]) {
        if (indent_ + 1 >= kMaxIndent) {
          fail("too many levels of indentation", line_start);
          return;
        }
        if (altcol <= altindstack_[indent_]) {
          fail("inconsistent use of tabs and spaces in indentation", line_start);
          return;
        }
        ++pendin_;
        indstack_[++indent_] = col;
        altindstack_[indent_] = altcol;
      } else {
        // With levels 0, 4 and 8 open, a line at column 4 pops one level and owes one Dedent. A
        // line at column 2 pops both and then fails the check below, as 2 is not an open level.
        while (indent_ > 0 && col < indstack_[indent_]) {
          --pendin_;
          --indent_;
        }
        if (col != indstack_[indent_]) {
          fail("unindent does not match any outer indentation level", line_end(pos_));
          return;
        }
        if (altcol != altindstack_[indent_]) {
          fail("inconsistent use of tabs and spaces in indentation", line_start);
          return;
        }
      }
    }
    while (pendin_ < 0) {
      ++pendin_;
      emit(TokenKind::Dedent, pos_, pos_);
    }
    while (pendin_ > 0) {
      --pendin_;
      // An Indent covers the line's leading whitespace, whereas each Dedent is an empty range just
      // before the line's first character.
      emit(TokenKind::Indent, line_start, pos_);
    }
  }

again:
  for (;;) {
    int p = peekc();
    if (p == ' ' || p == '\t' || p == '\f') {
      ++pos_;
    } else {
      break;
    }
  }
  tok_start_ = pos_;
  c = nextc();

  // After the comment the line break or end behind it is read into c, with tok_start_ moved along,
  // so the code below treats it like any other line end.
  if (c == '#') {
    while (c != kEof && c != '\n') c = nextc();
    backup(c);
    if (mode_ == LexMode::Public) emit(TokenKind::Comment, tok_start_, pos_);
    tok_start_ = pos_;
    c = nextc();
  }

  if (c == kEof) {
    finish_at_eof();
    return;
  }

  if (is_ident_start(c)) {
    lex_name_or_prefixed_string(c);
    return;
  }

  if (c == '\n') {
    atbol_ = true;
    // A blank line, or a line break inside brackets, does not end a logical line. Public mode
    // records it as NonLogicalNewline; Parser mode leaves no trace.
    if (blankline_ || level_ > 0) {
      if (mode_ == LexMode::Public) emit(TokenKind::NonLogicalNewline, tok_start_, pos_);
      if (done_) return;
      goto nextline;
    }
    emit(TokenKind::Newline, tok_start_, pos_);
    return;
  }

  if (c == '.') {
    int c2 = nextc();
    // A digit after the dot means a number such as ".5". Both characters go back and the dot is
    // read again, so that lex_number starts on the dot.
    if (is_digit(c2)) {
      backup(c2);
      backup(c);
      lex_number(nextc());
      return;
    }
    if (c2 == '.') {
      int c3 = nextc();
      if (c3 == '.') {
        emit(TokenKind::Ellipsis, tok_start_, pos_);
        return;
      }
      // Two dots without a third are not an ellipsis: both later characters go back, and one Dot
      // is emitted per call.
      backup(c3);
    }
    backup(c2);
    emit(TokenKind::Dot, tok_start_, pos_);
    return;
  }

  if (is_digit(c)) {
    lex_number(c);
    return;
  }

  if (c == '\'' || c == '"') {
    lex_string(c);
    return;
  }

  if (c == '\\') {
    if (!continuation_line()) return;
    goto again;
  }

  // Punctuation that ends or shapes an f-string replacement field.
  bool is_punctuation = c == ':' || c == '}' || c == '!' || c == '{';
  if (is_punctuation && cur.in_fstring && cur.expr_start_depth >= 0) {
    // Depth around the punctuation mark. A "{" is not counted in curly_depth yet, while for the
    // others the field's own bracket is, hence the subtraction. In f"{d[1:2]:>4}" the first colon
    // gives 2 - 1 = 1 and stays an operator; the second gives 1 - 1 = 0, equals expr_start_depth
    // and starts the format part.
    int cursor = cur.curly_depth - (c != '{' ? 1 : 0);
    if (cursor == 0) {
      if (c == '{') {
        cur.expr_end_seen = false;
      } else {
        cur.expr_end_seen = true;
      }
    }
    // Has to run before lex_operator, which would join ":" and "=" into one token: in f"{x:=5}"
    // the format part is "=5". A walrus inside parentheses sits deeper and is left alone.
    if (c == ':' && cursor == cur.expr_start_depth) {
      cur.fstring_mode = true;
      emit(TokenKind::Colon, tok_start_, pos_);
      return;
    }
  }
  lex_operator(c);
}

void Lexer::lex_operator(int c) {
  Mode& cur = modes_.back();
  {
    // Takes the longest operator. "**=" matches "**" first and then the three-character form; for
    // "**x" the "x" is given back and "**" is emitted.
    int c2 = nextc();
    TokenKind two = two_chars(c, c2);
    if (two != TokenKind::EndOfFile) {
      int c3 = nextc();
      TokenKind three = three_chars(c, c2, c3);
      if (three != TokenKind::EndOfFile) {
        two = three;
      } else {
        backup(c3);
      }
      emit(two, tok_start_, pos_);
      return;
    }
    backup(c2);
  }

  switch (c) {
    case '(':
    case '[':
    case '{':
      if (level_ >= kMaxLevel) {
        fail("too many nested parentheses", tok_start_);
        return;
      }
      parenstack_[level_] = static_cast<char>(c);
      parenoffset_[level_] = tok_start_;
      parenline_[level_] = 0;
      ++level_;
      // Keeps the f-string's own depth in step with level_, so that a colon or "}" inside a nested
      // bracket is not taken for the end of the field.
      if (cur.in_fstring) ++cur.curly_depth;
      break;
    case ')':
    case ']':
    case '}': {
      // A lone "}" in literal text arrives here, because fstring_mode gives it back and switches
      // to regular mode. Testing it before level_ matters: inside an outer bracket, as in (f"}"),
      // it would otherwise be matched against the "(".
      if (cur.in_fstring && cur.curly_depth == 0 && c == '}') {
        fail("f-string: single '}' is not allowed", tok_start_);
        return;
      }
      if (level_ == 0) {
        fail(fmt::format("unmatched '{}'", static_cast<char>(c)), tok_start_);
        return;
      }
      --level_;
      int opening = parenstack_[level_];
      if (!((opening == '(' && c == ')') || (opening == '[' && c == ']') ||
            (opening == '{' && c == '}'))) {
        if (cur.in_fstring && opening == '{') {
          // For f"{a)}" the ")" meets the field's own "{": curly_depth is 1 and expr_start_depth
          // is 0, so the f-string message is used. A mismatch deeper inside the field falls
          // through to the general message.
          int previous_bracket = cur.curly_depth - 1;
          if (previous_bracket == cur.expr_start_depth) {
            fail(fmt::format("f-string: unmatched '{}'", static_cast<char>(c)), tok_start_);
            return;
          }
        }
        std::uint32_t open_line = line_of(parenoffset_[level_]);
        std::uint32_t here_line = line_of(tok_start_);
        if (open_line != here_line) {
          fail(fmt::format(
                   "closing parenthesis '{}' does not match opening parenthesis '{}' on line {}",
                   static_cast<char>(c), static_cast<char>(opening), open_line),
               tok_start_);
        } else {
          fail(fmt::format("closing parenthesis '{}' does not match opening parenthesis '{}'",
                           static_cast<char>(c), static_cast<char>(opening)),
               tok_start_);
        }
        return;
      }
      if (cur.in_fstring) {
        --cur.curly_depth;
        // The "}" that ends a field returns scanning to the literal text or, for a nested field,
        // to the format part around it. Lowering expr_start_depth makes the enclosing field
        // current again, or gives -1 when there is none.
        if (c == '}' && cur.curly_depth == cur.expr_start_depth) {
          --cur.expr_start_depth;
          cur.fstring_mode = true;
        }
      }
      break;
    }
    default: break;
  }

  TokenKind kind = one_char(c);
  // Reached by ASCII characters that begin no Python token, such as "$" or "?". Bytes from 128 up
  // went the identifier way, so the cast to char in the message is exact.
  if (kind == TokenKind::EndOfFile) {
    if (c < 0x20 || c == 0x7f) {
      fail(fmt::format("invalid non-printable character U+{:04X}", c), tok_start_);
    } else {
      fail(fmt::format("invalid character '{}' (U+{:04X})", static_cast<char>(c), c), tok_start_);
    }
    return;
  }
  emit(kind, tok_start_, pos_);
}

// Reads a word while watching whether it could still be a string prefix. "r" combines with "b" or
// "f" in either order, "u" stands alone, and no letter repeats. In "rb'x'" the quote after two
// prefix letters starts a string; in "bar" the "a" ends the prefix search and the word goes on as
// a name.
void Lexer::lex_name_or_prefixed_string(int c) {
  bool saw_b = false, saw_r = false, saw_u = false, saw_f = false;
  for (;;) {
    if (!(saw_b || saw_u || saw_f) && (c == 'b' || c == 'B')) {
      saw_b = true;
    } else if (!(saw_b || saw_u || saw_r || saw_f) && (c == 'u' || c == 'U')) {
      saw_u = true;
    } else if (!(saw_r || saw_u) && (c == 'r' || c == 'R')) {
      saw_r = true;
    } else if (!(saw_f || saw_b || saw_u) && (c == 'f' || c == 'F')) {
      saw_f = true;
    } else {
      break;
    }
    c = nextc();
    if (c == '"' || c == '\'') {
      if (saw_f) {
        start_fstring(c);
      } else {
        lex_string(c);
      }
      return;
    }
  }
  bool nonascii = false;
  while (is_ident_char(c)) {
    if (c >= 128) nonascii = true;
    c = nextc();
  }
  backup(c);
  // Plain ASCII words skip the Unicode check, as the byte tests already settle them.
  if (nonascii && !verify_identifier(tok_start_, pos_)) return;
  TokenKind kind = keyword_or_name(text_.substr(tok_start_, pos_ - tok_start_));
  emit(kind, tok_start_, pos_, nonascii ? kTokenNonAscii : 0);
}

// Checks the word by code point: the first must be "_" or XID_Start, the rest XID_Continue. The
// error points at the first offending character, and is_printable decides whether the message
// shows it or just its number.
bool Lexer::verify_identifier(std::uint32_t start, std::uint32_t end) {
  std::string_view word = text_.substr(start, end - start);
  std::size_t i = 0;
  bool first = true;
  while (i < word.size()) {
    std::size_t at = i;
    char32_t ch = decode_utf8_at(word, i);
    bool ok = first ? (ch == U'_' || is_xid_start(ch)) : is_xid_continue(ch);
    first = false;
    if (!ok) {
      pos_ = start + static_cast<std::uint32_t>(i);
      if (is_printable(ch)) {
        std::string shown;
        append_utf8(shown, ch);
        fail(
            fmt::format("invalid character '{}' (U+{:04X})", shown, static_cast<std::uint32_t>(ch)),
            start + static_cast<std::uint32_t>(at));
      } else {
        fail(
            fmt::format("invalid non-printable character U+{:04X}", static_cast<std::uint32_t>(ch)),
            start + static_cast<std::uint32_t>(at));
      }
      return false;
    }
  }
  return true;
}

// Compares without moving pos_. After "1o" in "1or x", the test "r" matches and a space follows,
// so the answer is yes; in "1organ" a "g" follows and the answer is no.
bool Lexer::lookahead(const char* test) {
  // The rest of a keyword right after a number, followed by a non-identifier character.
  std::uint32_t p = pos_;
  const char* s = test;
  while (*s) {
    if (p >= n_ || text_[p] != *s) return false;
    ++p;
    ++s;
  }
  if (p >= n_) return true;
  return !is_ident_char(static_cast<unsigned char>(text_[p]));
}

// Takes the character read just after a number. A keyword may touch the number, as in "1if x", but
// another ASCII letter, digit or underscore makes the literal invalid, as in "12ab". On success
// the character is still consumed and the caller must give it back; on failure the error is
// already set.
bool Lexer::verify_end_of_number(int c, const char* kind) {
  bool r = false;
  if (c == 'a') {
    r = lookahead("nd");
  } else if (c == 'e') {
    r = lookahead("lse");
  } else if (c == 'f') {
    r = lookahead("or");
  } else if (c == 'i') {
    int c2 = peekc();
    r = c2 == 'f' || c2 == 'n' || c2 == 's';
  } else if (c == 'o') {
    r = lookahead("r");
  } else if (c == 'n') {
    r = lookahead("ot");
  }
  if (r) return true;  // a keyword follows: allowed (CPython warns)
  if (c >= 0 && c < 128 && is_ident_char(c)) {
    backup(c);
    fail(fmt::format("invalid {} literal", kind), pos_);
    return false;
  }
  return true;
}

// Call with a digit just consumed. Reads the remaining digits and leaves the first character after
// them in c. An underscore must stand between digits: "1_000" passes, "1__0" and "1_" fail.
bool Lexer::decimal_tail(int& c) {
  for (;;) {
    do {
      c = nextc();
    } while (is_digit(c));
    if (c != '_') break;
    c = nextc();
    if (!is_digit(c)) {
      backup(c);
      fail("invalid decimal literal", pos_);
      return false;
    }
  }
  return true;
}

// Here c stays one character ahead of the accepted text, so the normal exit gives it back. The
// labels let a number that begins with "0" or "." join the shared fraction, exponent and imaginary
// code halfway.
void Lexer::lex_number(int c) {
  TokenKind kind = TokenKind::Int;
  if (c == '.') {
    // A fraction without an integer part; the caller checked that a digit follows.
    c = nextc();
    goto fraction;
  }
  if (c == '0') {
    c = nextc();
    if (c == 'x' || c == 'X') {
      c = nextc();
      // Each round reads an optional underscore and then at least one digit, so "0x_ff" is valid
      // and "0x" or "0xf_" is not. Letters are taken as digits while they can be: "0xfor" reads as
      // 0xf followed by "or".
      do {
        if (c == '_') c = nextc();
        if (!is_xdigit(c)) {
          backup(c);
          fail("invalid hexadecimal literal", pos_);
          return;
        }
        do {
          c = nextc();
        } while (is_xdigit(c));
      } while (c == '_');
      if (!verify_end_of_number(c, "hexadecimal")) return;
    } else if (c == 'o' || c == 'O') {
      c = nextc();
      do {
        if (c == '_') c = nextc();
        if (c < '0' || c >= '8') {
          // A decimal digit that is too large gets its own message. "0o8" is caught here, while
          // "0o18" is caught after the loop, once the "1" has been accepted.
          if (is_digit(c)) {
            fail(fmt::format("invalid digit '{}' in octal literal", static_cast<char>(c)),
                 pos_ - 1);
          } else {
            backup(c);
            fail("invalid octal literal", pos_);
          }
          return;
        }
        do {
          c = nextc();
        } while ('0' <= c && c < '8');
      } while (c == '_');
      if (is_digit(c)) {
        fail(fmt::format("invalid digit '{}' in octal literal", static_cast<char>(c)), pos_ - 1);
        return;
      }
      if (!verify_end_of_number(c, "octal")) return;
    } else if (c == 'b' || c == 'B') {
      c = nextc();
      do {
        if (c == '_') c = nextc();
        if (c != '0' && c != '1') {
          if (is_digit(c)) {
            fail(fmt::format("invalid digit '{}' in binary literal", static_cast<char>(c)),
                 pos_ - 1);
          } else {
            backup(c);
            fail("invalid binary literal", pos_);
          }
          return;
        }
        do {
          c = nextc();
        } while (c == '0' || c == '1');
      } while (c == '_');
      if (is_digit(c)) {
        fail(fmt::format("invalid digit '{}' in binary literal", static_cast<char>(c)), pos_ - 1);
        return;
      }
      if (!verify_end_of_number(c, "binary")) return;
    } else {
      // Zeros may lead if the number is zero or turns out not to be an integer: "00", "0_0",
      // "007.5" and "09j" pass, "007" does not. The verdict therefore waits until the character
      // after the digits is known.
      bool nonzero = false;
      for (;;) {
        if (c == '_') {
          c = nextc();
          if (!is_digit(c)) {
            backup(c);
            fail("invalid decimal literal", pos_);
            return;
          }
        }
        if (c != '0') break;
        c = nextc();
      }
      if (is_digit(c)) {
        nonzero = true;
        if (!decimal_tail(c)) return;
      }
      if (c == '.') {
        c = nextc();
        goto fraction;
      } else if (c == 'e' || c == 'E') {
        goto exponent;
      } else if (c == 'j' || c == 'J') {
        goto imaginary;
      } else if (nonzero) {
        backup(c);
        fail(
            "leading zeros in decimal integer literals are not permitted; use an 0o prefix for "
            "octal integers",
            tok_start_);
        return;
      }
      if (!verify_end_of_number(c, "decimal")) return;
    }
  } else {
    if (!decimal_tail(c)) return;
    if (c == '.') {
      c = nextc();
    // On arrival c is the character after the dot. Digits are optional, so "1." is already a
    // Float.
    fraction:
      kind = TokenKind::Float;
      if (is_digit(c)) {
        if (!decimal_tail(c)) return;
      }
    }
    if (c == 'e' || c == 'E') {
    exponent : {
      kind = TokenKind::Float;
      // The "e" is remembered because it may prove not to be an exponent and then has to be
      // checked and given back.
      int e = c;
      c = nextc();
      if (c == '+' || c == '-') {
        c = nextc();
        if (!is_digit(c)) {
          backup(c);
          fail("invalid decimal literal", pos_);
          return;
        }
      } else if (!is_digit(c)) {
        // In "1else" no digit follows the "e". Once "else" is recognised, the "e" goes back too
        // and the number ends before it. Since kind was already set to Float, the text is searched
        // for a dot: "1else" gives Int, "1.else" gives Float.
        backup(c);
        if (!verify_end_of_number(e, "decimal")) return;
        backup(e);
        // The "e" belongs to what follows (a keyword such as "else").
        emit(kind == TokenKind::Float &&
                     text_.substr(tok_start_, pos_ - tok_start_).find_first_of(".") ==
                         std::string_view::npos
                 ? TokenKind::Int
                 : TokenKind::Float,
             tok_start_, pos_);
        return;
      }
      if (!decimal_tail(c)) return;
    }
    }
    if (c == 'j' || c == 'J') {
    imaginary:
      kind = TokenKind::Complex;
      c = nextc();
      if (!verify_end_of_number(c, "imaginary")) return;
    } else if (!verify_end_of_number(c, "decimal")) {
      return;
    }
  }
  backup(c);
  emit(kind, tok_start_, pos_);
}

// Expects the opening quote to have been read and tok_start_ to lie on the first prefix letter.
// The token covers prefix, quotes and body as written; escapes are stepped over, not decoded.
void Lexer::lex_string(int quote) {
  std::uint32_t prefix_end = pos_ - 1;
  int quote_size = 1;
  int end_quote_size = 0;
  int after_quote = nextc();
  if (after_quote == quote) {
    int after_after = nextc();
    if (after_after == quote) {
      quote_size = 3;
    } else {
      // Two quotes and no third mean an empty string. Both characters go back, and the loop below
      // reads the second quote as the closing one.
      backup(after_after);
      backup(after_quote);
    }
  }
  if (after_quote != quote) backup(after_quote);

  // Counts quotes in a row, and another character resets the count. In a triple-quoted string the
  // two quotes in a""b do not close it.
  while (end_quote_size != quote_size) {
    int c = nextc();
    if (c == kEof || (quote_size == 1 && c == '\n')) {
      std::uint32_t detected = c == kEof ? last_line() : line_of(pos_ - 1);
      const Mode& cur = modes_.back();
      // In f"{a" the last quote was likely meant to close the f-string, yet inside the field it
      // opens a new string that runs off the line. Matching quotes are taken as that case, and the
      // missing "}" is reported.
      if (cur.in_fstring && cur.quote == quote && cur.quote_size == quote_size) {
        fail("f-string: expecting '}'", tok_start_);
        return;
      }
      if (quote_size == 3) {
        fail(fmt::format("unterminated triple-quoted string literal (detected at line {})",
                         detected),
             tok_start_);
      } else {
        fail(fmt::format("unterminated string literal (detected at line {})", detected),
             tok_start_);
      }
      return;
    }
    if (c == quote) {
      ++end_quote_size;
    } else {
      end_quote_size = 0;
      // The character after a backslash is skipped whatever it is, in raw strings too. An escaped
      // quote thus does not close the string, and an escaped line break does not end a
      // single-quoted one.
      if (c == '\\') nextc();
    }
  }
  if (suppressed()) return;
  Token t;
  t.kind = TokenKind::String;
  t.start = tok_start_;
  t.end = clamp(pos_);
  t.flags = quote_size == 3 ? kTokenTriple : 0;
  // Length of the letters before the quote, 2 for rb"x"; with the triple flag it tells where the
  // body starts.
  t.prefix_length = static_cast<std::uint8_t>(prefix_end - tok_start_);
  bool b = false, r = false, u = false;
  for (std::uint32_t i = tok_start_; i < prefix_end; ++i) {
    char p = text_[i];
    if (p == 'b' || p == 'B') b = true;
    if (p == 'r' || p == 'R') r = true;
    if (p == 'u' || p == 'U') u = true;
  }
  t.string_kind = b   ? (r ? StringKind::RawBytes : StringKind::Bytes)
                  : r ? StringKind::RawString
                  : u ? StringKind::Unicode
                      : StringKind::String;
  tokens_.push_back(t);
}

void Lexer::start_fstring(int quote) {
  std::uint32_t prefix_end = pos_ - 1;
  int quote_size = 1;
  int after_quote = nextc();
  if (after_quote == quote) {
    int after_after = nextc();
    if (after_after == quote) {
      quote_size = 3;
    } else {
      backup(after_after);
      backup(after_quote);
    }
  }
  if (after_quote != quote) backup(after_quote);

  // The module's own entry counts, so at most 149 f-strings can be open at once.
  if (static_cast<int>(modes_.size()) >= kMaxFStringLevel) {
    fail("too many nested f-strings", tok_start_);
    return;
  }
  bool raw = false;
  for (std::uint32_t i = tok_start_; i < prefix_end; ++i) {
    if (text_[i] == 'r' || text_[i] == 'R') raw = true;
  }
  Mode m;
  m.in_fstring = true;
  m.fstring_mode = true;
  m.quote = static_cast<char>(quote);
  m.quote_size = static_cast<std::uint8_t>(quote_size);
  m.raw = raw;
  m.start = tok_start_;
  m.kind = raw ? StringKind::RawFString : StringKind::FString;
  m.prefix_length = static_cast<std::uint8_t>(prefix_end - tok_start_);
  // The opening token is filled in directly because emit does not set the string kind or prefix
  // length. In Public mode nothing is added yet; the details wait in the mode entry for the
  // closing quotes.
  if (mode_ == LexMode::Parser) {
    Token t;
    t.kind = TokenKind::FStringStart;
    t.string_kind = m.kind;
    t.flags = quote_size == 3 ? kTokenTriple : 0;
    t.prefix_length = m.prefix_length;
    t.start = tok_start_;
    t.end = clamp(pos_);
    tokens_.push_back(t);
  }
  // May move the stack's storage, so references to earlier entries must not be used after this
  // call.
  modes_.push_back(m);
}

// Handles one piece of an f-string's literal text: the start of a field, the closing quotes, or a
// stretch of text up to the next of these.
void Lexer::fstring_mode() {
  Mode& cur = modes_.back();
  tok_start_ = pos_;
  // True while the text being read is the format part after a field's colon. Doubled braces have
  // no special meaning there, and a line break can end the part.
  bool in_format_spec = cur.expr_end_seen && cur.expr_start_depth >= 0;

  int start_char = nextc();
  if (start_char == '{') {
    int peek1 = nextc();
    backup(peek1);
    backup(start_char);
    // A field that starts right here goes straight to regular mode, which reads its "{", so no
    // empty middle token comes first. A doubled "{{" is left to the loop below.
    if (peek1 != '{') {
      ++cur.expr_start_depth;
      // The depth starts at -1, so fields at depths 0, 1 and 2 are accepted and a fourth level
      // fails.
      if (cur.expr_start_depth >= kMaxExprNesting) {
        fail("f-string: expressions nested too deeply", tok_start_);
        return;
      }
      cur.fstring_mode = false;
      normal_mode();
      return;
    }
  } else {
    backup(start_char);
  }

  // The closing quotes?
  {
    std::uint32_t save = pos_;
    bool closed = true;
    for (int i = 0; i < cur.quote_size; ++i) {
      int q = nextc();
      if (q != cur.quote) {
        closed = false;
        break;
      }
    }
    if (closed) {
      std::uint32_t end = pos_;
      // Copied first, because popping the stack destroys the entry that cur refers to.
      Mode done = cur;
      modes_.pop_back();
      if (mode_ == LexMode::Parser) {
        // Parser mode closes each f-string with its own token. Public mode waits until the
        // module's entry alone is left, then adds one String reaching back to the outermost
        // prefix, so nested f-strings leave no tokens.
        emit(TokenKind::FStringEnd, tok_start_, end);
      } else if (modes_.size() == 1) {
        Token t;
        t.kind = TokenKind::String;
        t.string_kind = done.kind;
        t.flags = done.quote_size == 3 ? kTokenTriple : 0;
        t.prefix_length = done.prefix_length;
        t.start = done.start;
        t.end = clamp(end);
        tokens_.push_back(t);
      }
      return;
    }
    pos_ = save;
  }

  int end_quote_size = 0;
  bool unicode_escape = false;
  while (end_quote_size != cur.quote_size) {
    int c = nextc();
    if (in_format_spec && c == '\n' && cur.quote_size == 1) {
      // A line break ends a single-quoted format part.
      backup(c);
      cur.fstring_mode = false;
      emit(TokenKind::FStringMiddle, tok_start_, pos_);
      return;
    }
    if (c == kEof || (cur.quote_size == 1 && c == '\n')) {
      std::uint32_t detected = c == kEof ? last_line() : line_of(pos_ - 1);
      if (cur.quote_size == 3) {
        fail(fmt::format("unterminated triple-quoted f-string literal (detected at line {})",
                         detected),
             cur.start);
      } else {
        fail(fmt::format("unterminated f-string literal (detected at line {})", detected),
             cur.start);
      }
      return;
    }
    if (c == cur.quote) {
      ++end_quote_size;
      continue;
    }
    end_quote_size = 0;

    if (c == '{') {
      int peek = nextc();
      if (peek != '{' || in_format_spec) {
        backup(peek);
        backup(c);
        ++cur.expr_start_depth;
        if (cur.expr_start_depth >= kMaxExprNesting) {
          fail("f-string: expressions nested too deeply", pos_);
          return;
        }
        cur.fstring_mode = false;
        emit(TokenKind::FStringMiddle, tok_start_, pos_);
      } else {
        // A doubled brace stands for one. For f"a{{b" this token spans "a{{" and carries the flag
        // that marks its last character as surplus; the next call goes on with "b".
        emit(TokenKind::FStringMiddle, tok_start_, pos_, kTokenDropLast);
      }
      return;
    }
    if (c == '}') {
      // The "}" that ends a \N{...} name is literal text; without the flag it would be taken for a
      // stray or field-closing brace.
      if (unicode_escape) {
        emit(TokenKind::FStringMiddle, tok_start_, pos_);
        return;
      }
      int peek = nextc();
      // In a format part the first "}" closes the field even if another follows, as in
      // f"{x:{y:>4}}", where the two braces close two fields.
      if (peek == '}' && !in_format_spec) {
        emit(TokenKind::FStringMiddle, tok_start_, pos_, kTokenDropLast);
      } else {
        backup(peek);
        backup(c);
        cur.fstring_mode = false;
        emit(TokenKind::FStringMiddle, tok_start_, pos_);
      }
      return;
    }
    if (c == '\\') {
      int peek = nextc();
      if (peek == '{' || peek == '}') {
        // A backslash does not escape a brace, so the brace goes back and is judged on its own in
        // the next round.
        backup(peek);
        continue;
      }
      if (!cur.raw && peek == 'N') {
        // Consuming the "{" of a named escape keeps it from opening a field. Raw f-strings have no
        // such escapes, so there the brace does open one.
        int p2 = nextc();
        if (p2 == '{') {
          unicode_escape = true;
        } else {
          backup(p2);
        }
      }
      if (peek == kEof) backup(peek);
    }
  }
  // Give the quotes back so that the next call emits the end.
  for (int i = 0; i < cur.quote_size; ++i) backup(cur.quote);
  emit(TokenKind::FStringMiddle, tok_start_, pos_);
}

}  // namespace

// Offset of the first NUL or malformed UTF-8 sequence, or the text's size if there is none. For a
// bad multi-byte sequence it is the offset of the lead byte.
std::uint32_t first_bad_byte(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Fast path over ASCII without NUL, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      bool high = (w & 0x8080808080808080ULL) != 0;
      // Sets a top bit when some byte of the word is zero: subtracting one from 0x00 borrows into
      // its top bit, which the original byte did not have. A borrow can mark the byte above a zero
      // as well, but not without a real zero below it, so the yes or no is exact.
      bool zero = ((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL) != 0;
      if (high || zero) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c == 0) return static_cast<std::uint32_t>(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t min;
    // The lead byte fixes the length and the smallest code point that needs it; a stray
    // continuation byte matches no case.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      min = 0x10000;
    } else {
      return static_cast<std::uint32_t>(i);
    }
    if (i + len > n) return static_cast<std::uint32_t>(i);
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four. The bytes E2 82 AC give 2, then 0x82, then 0x20AC.
    char32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return static_cast<std::uint32_t>(i);
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, values past the Unicode range and surrogates. C0 80 decodes to 0,
    // below the two-byte minimum of 0x80, and would otherwise smuggle in a NUL.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return static_cast<std::uint32_t>(i);
    i += len;
  }
  return static_cast<std::uint32_t>(n);
}

bool is_xid_start(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START);
}
bool is_xid_continue(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
}

// ASCII is settled by range and the rest by Unicode category. The plain space is the one separator
// that counts as printable.
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return true;
  }
}

// Decodes the character at i and moves i past it. A stray or cut-off lead byte gives U+FFFD and
// moves one byte, so a loop still advances. Continuation bytes are not checked here, so malformed
// input must be ruled out beforehand, as first_bad_byte does for the lexer.
char32_t decode_utf8_at(std::string_view text, std::size_t& i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (len == 1 || i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Splits the code point into six-bit groups behind a lead byte: U+00E9 becomes C3 A9. The value is
// not checked, so a surrogate or a number past U+10FFFF would be written as given.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

bool is_trivia(TokenKind k) { return k == TokenKind::Comment || k == TokenKind::NonLogicalNewline; }

// What may follow "match" as its subject: a star expression, or "yield".
bool starts_match_subject(TokenKind k) {
  return k == TokenKind::Yield || starts_star_expression(k);
}

// Decides where the soft keywords act as keywords. "match" opens a statement when it starts a
// logical line, an expression follows and the line ends with ":" (no simple statement can);
// "case" is a keyword at the start of a line directly inside a match block; "type" starts an
// alias when a name follows. Works incrementally: a token's kind is final once it lies before
// `frontier()`, which stops at a line-start "match" or "type" until its line (or next token)
// has been read.
class SoftKeywords {
 public:
  // Goes on from where the last call stopped and rewrites kinds in place. With done unset it
  // returns early, leaving next_ on the undecided token, when the answer needs tokens that have
  // not been read. With done set, the tokens present are final and what is absent counts as not
  // there.
  void advance(std::vector<Token>& tokens, std::string_view text, bool done) {
    const std::size_t n = tokens.size();
    while (next_ < n) {
      Token& t = tokens[next_];
      TokenKind k = t.kind;
      if (is_trivia(k)) {
        ++next_;
        continue;
      }
      if (k == TokenKind::Indent) {
        ++depth_;
        // The first indent after a match line opens its block. Remembering the depth lets "case"
        // be recognised at that depth and stay a name deeper inside, in the body of a case.
        if (pending_match_block_) match_blocks_.push_back(depth_);
        pending_match_block_ = false;
        line_start_ = true;
        ++next_;
        continue;
      }
      if (k == TokenKind::Dedent) {
        --depth_;
        while (!match_blocks_.empty() && match_blocks_.back() > depth_) match_blocks_.pop_back();
        line_start_ = true;
        ++next_;
        continue;
      }
      if (k == TokenKind::Newline) {
        line_start_ = true;
        ++next_;
        continue;
      }
      // Soft keywords are considered just at the first significant token of a logical line.
      if (!line_start_) {
        ++next_;
        continue;
      }
      if (k == TokenKind::Name) {
        std::string_view word = text.substr(t.start, t.end - t.start);
        if (word == "match") {
          std::size_t j = significant_after(tokens, next_);
          if (j >= n && !done) return;
          bool keyword = false;
          if (j < n && starts_match_subject(tokens[j].kind)) {
            // Resume a scan of this line left off when its end had not been read yet.
            if (scan_owner_ != next_) {
              scan_owner_ = next_;
              scan_pos_ = j;
              scan_last_ = next_;
            }
            std::size_t m = scan_pos_;
            // Newline is not emitted inside brackets, so a subject spread over several lines is
            // scanned to its real end. "match (x):" ends in a colon and becomes a keyword;
            // "match(x)" ends in ")" and remains a call.
            while (m < n && tokens[m].kind != TokenKind::Newline &&
                   tokens[m].kind != TokenKind::EndOfFile) {
              if (!is_trivia(tokens[m].kind)) scan_last_ = m;
              ++m;
            }
            // Saved so that the next call resumes here; rescanning a very long line for each new
            // batch would take quadratic time.
            scan_pos_ = m;
            if (m >= n && !done) return;
            keyword = m < n && tokens[m].kind == TokenKind::Newline &&
                      tokens[scan_last_].kind == TokenKind::Colon;
          }
          line_start_ = false;
          pending_match_block_ = keyword;
          if (keyword) t.kind = TokenKind::Match;
          ++next_;
          continue;
        }
        if (word == "type") {
          std::size_t j = significant_after(tokens, next_);
          if (j >= n && !done) return;
          // "type X = int" has a name next and starts an alias, while in "type(x)" a bracket
          // follows and the word stays a name.
          if (j < n && tokens[j].kind == TokenKind::Name) t.kind = TokenKind::Type;
        } else if (word == "case") {
          if (!match_blocks_.empty() && match_blocks_.back() == depth_) t.kind = TokenKind::Case;
        }
      }
      line_start_ = false;
      // A match line not followed by an indent loses its claim, so that a later, unrelated block
      // is not taken for its body.
      pending_match_block_ = false;
      ++next_;
    }
  }

  std::size_t frontier() const { return next_; }

 private:
  static std::size_t significant_after(const std::vector<Token>& tokens, std::size_t i) {
    ++i;
    while (i < tokens.size() && is_trivia(tokens[i].kind)) ++i;
    return i;
  }

  std::size_t next_ = 0;
  std::size_t scan_owner_ = SIZE_MAX;  // the "match" whose line is being scanned
  std::size_t scan_pos_ = 0;
  std::size_t scan_last_ = 0;
  // Indents minus Dedents passed so far, compared with the depths in match_blocks_.
  int depth_ = 0;
  std::vector<int> match_blocks_;
  bool line_start_ = true;
  bool pending_match_block_ = false;
};

}  // namespace

// Lexes the whole text at once. When an error occurs, the tokens read before it are returned along
// with it, without a closing EndOfFile token.
LexResult lex(std::string_view text, LexMode mode) {
  LexResult result;
  if (text.size() >= kMaxTokenizedBytes) {
    result.error = SyntaxError{"source too large", 0};
    return result;
  }
  Lexer lexer(text, mode);
  while (lexer.step()) {
  }
  SoftKeywords keywords;
  keywords.advance(lexer.tokens(), text, true);
  // Reserved before prefaulting so that data() already points at the final storage, which assign
  // then fills without reallocating.
  result.tokens.reserve(lexer.tokens().size());
  util::prefault(result.tokens.data(), result.tokens.capacity() * sizeof(Token));
  result.tokens.assign(lexer.tokens().begin(), lexer.tokens().end());
  result.error = std::move(lexer.error());
  return result;
}

// Keeps the view, not a copy, so the text must live as long as the incremental lexer.
struct IncrementalLexer::Impl {
  Impl(std::string_view text) : text(text), lexer(text, LexMode::Parser) {}
  std::string_view text;
  Lexer lexer;
  SoftKeywords keywords;
  bool sealed = false;
};

IncrementalLexer::IncrementalLexer(std::string_view text) : impl_(std::make_unique<Impl>(text)) {
  // Points at the vector inside the heap-allocated Impl, so the address stays good for the
  // object's life, while the elements may move as the vector grows.
  tokens_ = &impl_->lexer.tokens();
  if (text.size() >= kMaxTokenizedBytes) {
    // Set directly, since no step has run. Sealing then leaves a lone EndOfFile at offset 0, so a
    // reader still finds a token to stop on.
    impl_->lexer.error() = SyntaxError{"source too large", 0};
    seal();
  }
}

IncrementalLexer::~IncrementalLexer() = default;

// Closes the stream once stepping has ended: the last undecided soft keywords are settled, an
// EndOfFile is made sure of, and all tokens become ready. A parser can thus run to an end token
// after a lexical error too.
void IncrementalLexer::seal() {
  Impl& m = *impl_;
  m.sealed = true;
  m.keywords.advance(m.lexer.tokens(), m.text, true);
  std::vector<Token>& toks = m.lexer.tokens();
  if (toks.empty() || toks.back().kind != TokenKind::EndOfFile || m.lexer.error()) {
    // The stream stopped at a lexical error: a stand-in end where it stopped.
    Token end;
    end.kind = TokenKind::EndOfFile;
    end.start = end.end =
        m.lexer.error() ? m.lexer.error()->offset : static_cast<std::uint32_t>(m.text.size());
    toks.push_back(end);
  }
  ready_ = toks.size();
}

// Returns token i, lexing as far as needed; an index past the end gives the final EndOfFile. The
// reference points into the token vector, so a later call that reads more may invalidate it.
const Token& IncrementalLexer::more(std::size_t i) {
  Impl& m = *impl_;
  // Read ahead in batches: a few hundred tokens cost nothing, a call per token does.
  while (!m.sealed) {
    // Grows with the tokens already held, so each round makes progress even when token i exists
    // but waits behind an unfinished "match" line. The first request, for i = 0, reads at least
    // 256 tokens unless the text ends sooner.
    const std::size_t want = std::max(i, m.lexer.tokens().size()) + 256;
    bool more_to_come = true;
    while (m.lexer.tokens().size() < want && (more_to_come = m.lexer.step())) {
    }
    if (!more_to_come) {
      seal();
      break;
    }
    m.keywords.advance(m.lexer.tokens(), m.text, false);
    // Tokens before this point have their final kind. If i is not among them yet, the loop reads
    // another batch.
    ready_ = m.keywords.frontier();
    if (i < ready_) return (*tokens_)[i];
  }
  return i < ready_ ? (*tokens_)[i] : tokens_->back();
}

void IncrementalLexer::finish() {
  while (!impl_->sealed) more(ready_ + (std::size_t{1} << 20));
}

const std::optional<SyntaxError>& IncrementalLexer::error() const { return impl_->lexer.error(); }

bool IncrementalLexer::error_is_unclosed_bracket() const {
  return impl_->lexer.error_is_unclosed_bracket();
}

bool IncrementalLexer::finished() const { return impl_->sealed; }

}  // namespace vesk::python::detail
