// The tokens of Jet SQL, with the few of SQLite's that mean nothing in Jet and are
// handed on (parameters, x'blob' literals, "||"). Comments are read as SQLite reads them
// ("--" to the end of the line, /* to */) and dropped, so that the translation holds no
// comment that could hide text from the parser or from the one-statement check.
// Literals and [bracketed names] are cut out whole here, so that nothing later can
// rewrite text inside them.
//
// Threads: a lexer belongs to one translation; no shared state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/Text.h"

namespace appweb::db::jet {

enum class Tok {
  End,        // the end of the text
  Word,       // a bare name or keyword: letters, digits, "_", and any non-ASCII byte; a
              // function's "$" form (Left$ before a "(") keeps its "$"
  Name,       // [a name] or `a name`; text holds the name without its delimiters
  String,     // 'text' or "text"; text holds the value with quotes undoubled
  Number,     // 12, 1.5, .5, 1E3; text as written
  Date,       // #...#; text holds what stands between the #s
  Op,         // one of: <> <= >= = < > + - * / \ ^ & ( ) , . ! ; ||
  Param,      // ?, ?1, :name, @name, $name: a parameter, as written
  Blob,       // x'0A1B'; text holds the hexadecimal digits
};

struct Token {
  Tok kind = Tok::End;
  std::string text;
  std::size_t pos = 0;  // byte offset of the token's first character in the input
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  // Reads the text from byte `from` on; token positions still count from its start.
  Lexer(std::string_view text, std::size_t from) : text_(text), pos_(from) {}

  // Reads the next token. Throws DbError on a literal or name left open and on a
  // character Jet SQL does not use.
  Token Next();

  // The input from the current position on, untouched.
  std::string_view Rest() const { return text_.substr(pos_); }

 private:
  void SkipBlanks();
  Token Quoted(char close, Tok kind, const char* what);
  Token ReadNumber();

  std::string_view text_;
  std::size_t pos_ = 0;
};

using common::EqualsNoCase;

}  // namespace appweb::db::jet
