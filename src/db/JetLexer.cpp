// Cuts Jet SQL text into tokens; see JetLexer.h.
#include "db/JetLexer.h"

#include "db/DbError.h"

namespace appweb::db::jet {
namespace {

// Every byte from 0x80 up counts as a letter, so a name written in UTF-8 is read whole as one word
// without being decoded.
bool IsWordStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool IsWordChar(unsigned char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Shows a character in an error message: printable ASCII as is, anything else by code.
std::string Shown(unsigned char c) {
  // Only 0x20 to 0x7E are shown quoted; any other byte is written as two hex digits from its high
  // and low nibble, e.g. 0x0A gives "0x0A".
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  static const char* hex = "0123456789ABCDEF";
  return std::string("0x") + hex[c >> 4] + hex[c & 15];
}

}  // namespace

void Lexer::SkipBlanks() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      ++pos_;
    } else if (c == '-' && next == '-') {  // to the end of the line
      const std::size_t end = text_.find('\n', pos_);
      // The newline itself is consumed along with the comment.
      pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    } else if (c == '/' && next == '*') {  // to */, or to the end as SQLite allows
      const std::size_t end = text_.find("*/", pos_ + 2);
      pos_ = end == std::string_view::npos ? text_.size() : end + 2;
    } else {
      break;
    }
  }
}

Token Lexer::Next() {
  SkipBlanks();
  Token t;
  t.pos = pos_;
  // At the end the token keeps its default kind End, with pos at the text's size.
  if (pos_ >= text_.size()) return t;
  const unsigned char c = static_cast<unsigned char>(text_[pos_]);
  // Checked before words, so x'..' is not read as the word x followed by a string.
  if ((c == 'x' || c == 'X') && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
    ++pos_;
    // pos_ now stands on the quote, as Quoted expects; a blob ends at its first quote because
    // doubling applies only to strings, and an empty x'' passes the hex check.
    Token blob = Quoted('\'', Tok::Blob, "blob in x' '");
    blob.pos = t.pos;
    for (char h : blob.text) {
      if (!IsDigit(h) && !((h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))) {
        throw DbError("Syntax error in query: malformed blob at position " +
                          std::to_string(blob.pos + 1) + ".",
                      text_, blob.pos);
      }
    }
    return blob;
  }
  if (IsWordStart(c)) {
    std::size_t end = pos_ + 1;
    while (end < text_.size() && IsWordChar(static_cast<unsigned char>(text_[end]))) ++end;
    // Left$(...), Mid$(...), Format$(...): the "$" forms of the text functions.
    if (end + 1 < text_.size() && text_[end] == '$' && text_[end + 1] == '(') ++end;
    t.kind = Tok::Word;
    t.text.assign(text_.substr(pos_, end - pos_));
    pos_ = end;
    return t;
  }
  // A leading "." is a number only with a digit after it, as in .5; otherwise it stays an Op, the
  // qualifier dot.
  if (IsDigit(static_cast<char>(c)) ||
      (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
    return ReadNumber();
  }
  switch (c) {
    case '[': return Quoted(']', Tok::Name, "name in [ ]");
    case '`': return Quoted('`', Tok::Name, "name in ` `");
    case '\'': return Quoted('\'', Tok::String, "text in ' '");
    case '"': return Quoted('"', Tok::String, "text in \" \"");
    case '#': return Quoted('#', Tok::Date, "date in # #");
    default: break;
  }
  // A bare "?" is a parameter; ":", "@" and "$" need a word character after them, so "@id" gives
  // Param "@id".
  if (c == '?' || ((c == ':' || c == '@' || c == '$') && pos_ + 1 < text_.size() &&
                    IsWordChar(static_cast<unsigned char>(text_[pos_ + 1])))) {
    std::size_t end = pos_ + 1;
    while (end < text_.size() && IsWordChar(static_cast<unsigned char>(text_[end]))) ++end;
    t.kind = Tok::Param;
    t.text = std::string(text_.substr(pos_, end - pos_));
    pos_ = end;
    return t;
  }
  t.kind = Tok::Op;
  if (c == '|' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '|') {
    t.text = "||";
    pos_ += 2;
    return t;
  }
  // Two-character operators are tried before single ones: "<=", ">=" and "<>"; "><" stays two
  // tokens.
  if ((c == '<' || c == '>') && pos_ + 1 < text_.size()) {
    const char d = text_[pos_ + 1];
    if (d == '=' || (c == '<' && d == '>')) {
      t.text = std::string(text_.substr(pos_, 2));
      pos_ += 2;
      return t;
    }
  }
  // A lone "|" is not listed here, so it is refused as an unexpected character.
  static const std::string_view singles = "=<>+-*/\\^&(),.!;";
  if (singles.find(static_cast<char>(c)) == std::string_view::npos) {
    throw DbError("Syntax error in query: unexpected character " + Shown(c) + " at position " +
                      std::to_string(pos_ + 1) + ".",
                  text_, pos_);
  }
  t.text.assign(1, static_cast<char>(c));
  ++pos_;
  return t;
}

// Reads a delimited token. For texts a doubled closing quote stands for one quote; names
// and dates end at the first closing character (Jet allows no ] inside [ ]).
Token Lexer::Quoted(char close, Tok kind, const char* what) {
  Token t;
  t.kind = kind;
  t.pos = pos_;
  std::size_t i = pos_ + 1;
  for (;;) {
    // For 'it''s' the first pass appends "it", the doubled quote adds one quote and the search
    // resumes after the pair, giving "it's".
    const std::size_t end = text_.find(close, i);
    if (end == std::string_view::npos) {
      throw DbError(std::string("Syntax error in query: ") + what + " not closed, from position " +
                        std::to_string(pos_ + 1) + ".",
                    text_, pos_);
    }
    t.text.append(text_.substr(i, end - i));
    if (kind == Tok::String && end + 1 < text_.size() && text_[end + 1] == close) {
      t.text.push_back(close);
      i = end + 2;
      continue;
    }
    pos_ = end + 1;
    break;
  }
  // Only an empty name is refused; an empty '' string or ## date is returned as an empty text.
  if (kind == Tok::Name && t.text.empty()) {
    throw DbError("Syntax error in query: empty name at position " + std::to_string(t.pos + 1) + ".",
                  text_, t.pos);
  }
  return t;
}

Token Lexer::ReadNumber() {
  Token t;
  t.kind = Tok::Number;
  t.pos = pos_;
  std::size_t i = pos_;
  while (i < text_.size() && IsDigit(text_[i])) ++i;
  if (i < text_.size() && text_[i] == '.') {
    ++i;
    while (i < text_.size() && IsDigit(text_[i])) ++i;
  }
  // The exponent is taken only when digits follow "e" or its sign; otherwise i stays on the "e".
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
    if (j < text_.size() && IsDigit(text_[j])) {
      while (j < text_.size() && IsDigit(text_[j])) ++j;
      i = j;
    }
  }
  // A number running into a word character, such as 12abc or 1e, is refused instead of being split
  // into two tokens.
  if (i < text_.size() && IsWordChar(static_cast<unsigned char>(text_[i]))) {
    throw DbError("Syntax error in query: malformed number at position " +
                      std::to_string(pos_ + 1) + ".",
                  text_, pos_);
  }
  t.text.assign(text_.substr(pos_, i - pos_));
  pos_ = i;
  return t;
}

}  // namespace appweb::db::jet
