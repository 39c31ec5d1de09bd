// Where a syntax error lies in the text the user typed. The ad-hoc select pastes the
// user's column list, FROM, WHERE and ORDER BY texts into SQL of its own making, and
// the dialect layer finds a fault at a byte offset of that whole statement; "position
// 58" means nothing to someone who typed eleven characters of WHERE. This tells the
// place again in the user's own text, counted in characters from 1.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string>

#include "db/DbError.h"
#include "services/Paging.h"

namespace appweb::services {

// error's message with its place told in the user's text: "at position 11 of the
// WHERE text", "at the end of the FROM text" (a fault in the text we put between the
// user's, such as a missing ")" found at " ORDER BY", lies at the end of the piece
// before it). The message as it is when the error has no place or was not found in
// the count or data SQL of `in`.
std::string LocateInUserText(const db::DbError& error, const TPageInputs& in);

}  // namespace appweb::services
