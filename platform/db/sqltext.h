#pragma once
// The one scanner of SQL text for those who look for '?', ":name" or ';' in
// it: quoted texts and names ('...', "...", a doubled quote inside), comments
// (-- to the end of the line, /* ... */) and PostgreSQL's dollar-quoted texts
// ($$...$$, $tag$...$tag$) are pieces of their own, in which none of them counts.

#include <cstddef>
#include <string_view>

namespace vesk::db {

struct SqlPiece {
    enum Kind { code, quoted, comment };
    Kind kind;
    // One past the piece's last character; a piece left open ends with the text.
    size_t end;
};

// The piece that starts at `at` (< sql.size()): a quoted text or name, a
// comment, or else one character of code.
SqlPiece sqlPieceAt(std::string_view sql, size_t at);

} // namespace vesk::db
