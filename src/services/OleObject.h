// What an OLE Object value holds, for the row view: Access stores a picture or a
// document inside a wrapper (its own header, then an OLE 1.0 stream with the server's
// class name and the native data). The row view shows the native data, and shows it
// as a picture only when its first bytes say it is one of the four formats every
// browser decodes safely; anything else is offered as a download.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string_view>

namespace appweb::services {

// The native data inside an Access OLE Object value (header signature 0x1C15, then an
// OLE 1.0 embedded object), or the value itself when it has no such wrapper or the
// wrapper does not hold together. A native size past the end of the value is cut to
// what is there.
std::string_view UnwrapOleObject(std::string_view value);

// "image/bmp", "image/png", "image/jpeg" or "image/gif" when bytes begin as that format
// does; "" for anything else (SVG and other formats that can carry script included).
std::string_view PictureMediaType(std::string_view bytes);

// The usual file name extension of a picture type ("bmp", "png", "jpg", "gif"), "bin"
// for "" and anything else.
std::string_view PictureExtension(std::string_view mediaType);

}  // namespace appweb::services
