// Brace counting shared by the map and shader script walkers.
#pragma once

#include "common/TextScanner.h"

#include <cstring>

namespace moraine {

// With the cursor just past an opening '{', moves it just past the matching '}'. Braces count wherever
// they stand. False, with the cursor at the end of the text, when the braces never close.
inline bool SkipToMatchingBrace(CTextScanner& scanner) {
    int depth = 0;
    // strpbrk over the NUL-terminated text: the scanner never holds a NUL inside its text.
    while (const char* brace = std::strpbrk(scanner.GetCursor(), "{}")) {
        scanner.SetCursor(brace + 1);
        depth += *brace == '{' ? 1 : -1;
        if (depth < 0) return true;
    }
    scanner.SetOffset(scanner.GetLength());
    return false;
}

} // namespace moraine
