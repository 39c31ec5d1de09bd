// Turning the bytes of a request's decoded parameters into UTF-8, by the charset the
// request names in its Content-Type. Everything after this step is UTF-8 and valid, so
// the SQL texts and the JSON replies built from parameters are valid UTF-8 too.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace appweb::services {

enum class Charset {
  Utf8,         // "utf-8", "utf8"; also the charset of a request that names none
  Latin1,       // "iso-8859-1", "latin1", ...: each byte is the code point of its value
  Windows1252,  // "windows-1252", "cp1252": Latin-1 with printable characters in 80-9F
};

// The charset named by the "charset" parameter of a Content-Type value (name and value
// without regard to case, the value possibly quoted). A type that names none, or names
// one not listed above, reads as UTF-8.
Charset CharsetOfContentType(std::string_view contentType);

// The media type of a Content-Type value: the text before ";", blanks trimmed, lowered.
std::string MediaTypeOf(std::string_view contentType);

// bytes in charset, as UTF-8. For UTF-8 input every ill-formed sequence is replaced by
// U+FFFD (one per maximal ill-formed subpart, as browsers do); the output is always
// valid UTF-8.
std::string ToUtf8(std::string_view bytes, Charset charset);

}  // namespace appweb::services
