// Reads a Radiant .map file entity by entity as a stream: our own exports of large grids run past a
// gigabyte, more than any text file we hold whole. Each entity's keys are kept (the text at its first
// level, nested blocks cut out); its blocks (brushes, patches) are read again from the file on request,
// in pieces of whole blocks. Braces count wherever they stand and a NUL byte ends the text, as for
// every text the editor reads.
#pragma once

#include "common/TextBuffer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

class CMapReader {
public:
    CMapReader() = default;
    ~CMapReader();
    CMapReader(const CMapReader&) = delete;
    CMapReader& operator=(const CMapReader&) = delete;

    // False with GetError() set when the file cannot be opened (or is not a regular file).
    bool Open(const std::filesystem::path& path);
    void Close();
    const std::string& GetError() const { return m_error; }
    // Where in the file the error stands (1-based), when it stands somewhere: the message then ends
    // with " at line N". 0 otherwise (a file that cannot be read, a cancel).
    int ErrorLine() const { return m_errorLine; }
    int ErrorColumn() const { return m_errorColumn; }

    // Moves to the next entity; false at the end, or when its braces never close or it cannot be read
    // (GetError() then says why).
    bool NextEntity();
    // The current entity's value of the key, as the entity editor reads it.
    bool GetValue(const char* name, CTextBuffer& value) const;
    // The current entity's text without its nested blocks ("{", its keys, "}").
    const std::string& GetKeyText() const { return m_keys; }
    // Passes the current entity's blocks to piece as entity texts ("{" blocks "}") of whole blocks, each
    // about pieceBytes long at most (a single larger block is a piece of its own), in file order. False
    // with GetError() set when the file cannot be read again.
    bool ForEachPiece(const std::function<void(std::string_view piece)>& piece, size_t pieceBytes = size_t(4)
                                                                                                    << 20);

    // Lets NextEntity hand an entity's blocks over in the pass that finds its keys, so that a large
    // entity is read once: when its first block opens, wants is asked with the keys read so far
    // (GetValue answers from them) and, when it says yes, piece gets what ForEachPiece would pass, and
    // BlocksPassed() is true once NextEntity returns. Keys written after a block are not seen by wants.
    // piece may take the text it is given (swapping in a buffer of its own, which the reader fills next):
    // a piece handed to another thread needs no copy.
    void PassBlocksWhen(std::function<bool()> wants, std::function<void(std::string& piece)> piece,
                        size_t pieceBytes = size_t(4) << 20) {
        m_wants = std::move(wants);
        m_piece = std::move(piece);
        m_pieceBytes = pieceBytes;
    }
    bool BlocksPassed() const { return m_passed; }

    // Called after each read from the file with the bytes read so far (a block read again counts again)
    // and the file's size; false stops the reading as a read error would, with Cancelled() true.
    void SetProgress(std::function<bool(uint64_t read, uint64_t fileBytes)> progress) {
        m_progress = std::move(progress);
    }
    bool Cancelled() const { return m_cancelled; }

private:
    // The next byte of the file, or -1 at its end, at a NUL or on a read error.
    int Get();
    // Refills the buffer when it is used up; false at the end of the text (as Get would return -1).
    bool Fill();
    bool Seek(uint64_t offset);
    // Sets the error at a byte of the file: its line and column are counted only now, from the start of
    // the file, so that reading pays nothing for them.
    void FailAt(uint64_t offset, std::string message);

    int m_fd = -1;
    std::string m_path;
    std::vector<char> m_buffer;
    size_t m_pos = 0, m_len = 0;
    uint64_t m_bufferOffset = 0; // file offset of m_buffer[0]
    bool m_end = false;
    std::string m_keys;
    uint64_t m_entityStart = 0; // file offset just past the entity's '{'
    bool m_hasEntity = false;
    std::string m_error;
    int m_errorLine = 0, m_errorColumn = 0;
    std::function<bool(uint64_t, uint64_t)> m_progress;
    uint64_t m_fileBytes = 0, m_bytesRead = 0;
    bool m_cancelled = false;
    std::function<bool()> m_wants;
    std::function<void(std::string&)> m_piece;
    size_t m_pieceBytes = 0;
    bool m_passed = false;
};

} // namespace moraine
