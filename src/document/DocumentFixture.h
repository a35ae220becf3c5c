// Mutable access to a document's state for tests and benchmarks that build a fixture directly (heights
// set vertex by vertex, a preview marked stale) rather than through edits. The editor never includes it:
// its changes go through the document's edit calls, each with its undo step.
#pragma once

#include "document/Document.h"

namespace moraine {

struct DocumentFixture {
    static CTerrainGrid& grid(Document& d) { return d.m_grid; }
    static ToolState& tool(Document& d) { return d.m_tool; }
    static CModelMan& models(Document& d) { return d.m_models; }
    static CModifierMan& modifiers(Document& d) { return d.m_modifiers; }
    static History& history(Document& d) { return d.m_history; }
    static CVector3& playerPos(Document& d) { return d.m_playerPos; }
};

} // namespace moraine
