// Walks a Quake III shader script block by block and stage by stage to find texture names. Works on the
// raw text with brace counting; line ends may be "\r\n" or "\n".
#pragma once

#include "common/TextBuffer.h"
#include "common/TextScanner.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace moraine {

class CShaderScriptReader {
public:
    CShaderScriptReader() = default;
    CShaderScriptReader(const CShaderScriptReader&) = delete;
    CShaderScriptReader& operator=(const CShaderScriptReader&) = delete;
    virtual ~CShaderScriptReader() = default;

    bool Open(const std::filesystem::path& path);
    // A script already read (from an archive); name stands for its path in messages.
    bool OpenText(std::string_view text, const std::string& name);
    bool IsOpen() const { return !m_path.IsEmpty(); }
    void Close();
    const std::string& GetError() const { return m_error; }

    // The next block from a "textures/" name to its closing brace; false at the end.
    bool NextShader();
    const CTextBuffer& GetBlockText() const { return m_block; }
    // The block's name: from its "textures/" to the end of that line (trailing blanks dropped).
    bool GetShaderName(CTextBuffer& name) const;
    // The next brace block inside the current shader.
    bool NextStage();
    const CTextBuffer& GetStageText() const { return m_stage; }
    int FindInStage(const char* pattern) const;
    // The rest of the line after the first occurrence of keyword (and one more character), leading
    // blanks removed; false without a line end after it.
    bool GetStageValue(const char* keyword, CTextBuffer& value) const;

private:
    CTextScanner m_scanner;
    CTextBuffer m_path;
    CTextBuffer m_block;
    int m_blockStart = -1, m_blockEnd = -1;
    CTextScanner m_blockScanner;
    CTextBuffer m_stage;
    int m_stageStart = -1, m_stageEnd = -1;
    std::string m_error;
};

} // namespace moraine
