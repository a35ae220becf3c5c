// Brace counting shared by the map and shader script walkers.
#pragma once

#include "common/TextScanner.h"

namespace moraine {

// With the cursor just past an opening '{', moves it just past the matching '}'. Braces count wherever
// they stand. False, with the cursor at the end of the text, when the braces never close.
inline bool SkipToMatchingBrace(CTextScanner& scanner) {
    int depth = 0;
    while (const char* brace = scanner.FindFirstOf("{}")) {
        scanner.SetCursor(brace + 1);
        depth += *brace == '{' ? 1 : -1;
        if (depth < 0) return true;
    }
    scanner.SetOffset(scanner.GetLength());
    return false;
}

} // namespace moraine
