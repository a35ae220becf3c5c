/*
 * Steps through shader script text with two scanners: one moves over the whole script from block
 * to block, the other over a copy of the current block from stage to stage. Open or OpenText comes
 * first, then NextShader selects a block, and NextStage, FindInStage and GetStageValue work within
 * that selection. Moving on to another shader therefore drops the current stage. Block offsets
 * count from the script's start, stage offsets from the block's start.
 */
#include "mapio/ShaderScriptReader.h"

#include "mapio/TextBlocks.h"

#include <cstring>

namespace moraine {

bool CShaderScriptReader::Open(const std::filesystem::path& path) {
    Close();
    m_error.clear();
    std::string bytes;
    if (path.empty() || ReadWholeFile(path, bytes, m_error) < 0) {
        if (m_error.empty()) m_error = "No file name given";
        return false;
    }
    m_scanner.SetText(std::string_view(bytes));
    m_path = path.string().c_str();
    return true;
}

bool CShaderScriptReader::OpenText(std::string_view text, const std::string& name) {
    Close();
    m_error.clear();
    m_scanner.SetText(text);
    // IsOpen looks at the name: an unnamed text still counts as open.
    m_path = name.empty() ? "(text)" : name.c_str();
    return true;
}

void CShaderScriptReader::Close() {
    m_scanner.SetText("");
    m_blockScanner.SetText("");
    m_path = "";
    m_block = "";
    m_stage = "";
    m_blockStart = m_blockEnd = m_stageStart = m_stageEnd = -1;
}

bool CShaderScriptReader::NextShader() {
    m_block = "";
    m_stage = "";
    m_blockStart = m_blockEnd = m_stageStart = m_stageEnd = -1;
    m_blockScanner.SetText("");
    if (!IsOpen() || m_scanner.IsAtEnd() || !m_scanner.SkipToString("textures/")) return false;
    int start = m_scanner.GetOffset();
    // A name with no brace after it ends the walk: the scanner is put at the end, so later calls
    // find nothing either.
    if (!m_scanner.SkipPast('{')) {
        m_scanner.SetOffset(m_scanner.GetLength());
        return false;
    }
    if (!SkipToMatchingBrace(m_scanner)) return false;
    m_blockStart = start;
    m_blockEnd = m_scanner.GetOffset();
    m_block.Assign(m_scanner.GetText() + start, m_blockEnd - start);
    m_blockScanner.SetText(m_block.GetText());
    // Moves past the block's own opening brace, so that the next brace NextStage finds opens a
    // stage and not the block itself.
    m_blockScanner.SkipPast('{');
    return true;
}

bool CShaderScriptReader::GetShaderName(CTextBuffer& name) const {
    name = "";
    if (!IsOpen() || m_block.IsEmpty()) return false;
    int start = m_block.Find("textures/");
    if (start < 0) return false;
    const char* text = m_block.GetText();
    const char* lineEnd = std::strpbrk(text + start, "\r\n");
    if (!lineEnd) return false;
    int end = static_cast<int>(lineEnd - text);
    // Blanks left at the end of the name line are not part of the name.
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    name = m_block.Mid(start, end - start);
    return !name.IsEmpty();
}

bool CShaderScriptReader::NextStage() {
    m_stage = "";
    m_stageStart = m_stageEnd = -1;
    if (!IsOpen() || m_block.IsEmpty() || !m_blockScanner.SkipTo('{')) return false;
    int start = m_blockScanner.GetOffset();
    // The brace matching starts inside the block, as in NextShader, so the opening brace is
    // stepped over first.
    m_blockScanner.Next();
    if (!SkipToMatchingBrace(m_blockScanner)) return false;
    m_stageStart = start;
    m_stageEnd = m_blockScanner.GetOffset();
    m_stage.Assign(m_blockScanner.GetText() + start, m_stageEnd - start);
    return true;
}

int CShaderScriptReader::FindInStage(const char* pattern) const {
    if (!pattern || !*pattern) return -1;
    return m_stage.Find(pattern);
}

bool CShaderScriptReader::GetStageValue(const char* keyword, CTextBuffer& value) const {
    value = "";
    if (!IsOpen() || m_stage.IsEmpty() || !keyword || !*keyword) return false;
    int at = m_stage.Find(keyword);
    if (at < 0) return false;
    // The extra one skips the separator: "map" found at 10 puts the start at 14.
    int start = at + static_cast<int>(std::strlen(keyword)) + 1;
    // A keyword that ends the stage text puts the start one past its length, where strpbrk must
    // not begin reading.
    if (start > m_stage.GetLength()) return false;
    const char* text = m_stage.GetText();
    const char* lineEnd = std::strpbrk(text + start, "\r\n");
    if (!lineEnd) return false;
    value = m_stage.Mid(start, static_cast<int>(lineEnd - text) - start);
    value.TrimLeft();
    return true;
}

} // namespace moraine
