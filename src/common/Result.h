// The outcome of an operation the editor and moraine-cli call: success, or the message to show the
// user, with the file position when a reader knows it. Notes are things worth telling on success too.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace moraine {

struct Result {
    bool ok = true;
    std::string message; // the user's words; empty on success
    std::string file;    // the file the message is about, when known
    int line = 0;        // 1-based; 0 when unknown
    int column = 0;
    std::vector<std::string> notes;

    static Result Ok() { return {}; }
    static Result Fail(std::string message, std::string file = {}, int line = 0, int column = 0) {
        Result r;
        r.ok = false;
        r.message = std::move(message);
        r.file = std::move(file);
        r.line = line;
        r.column = column;
        return r;
    }
    explicit operator bool() const { return ok; }

    // "file, line L, column C: message" with whatever of the position is known.
    std::string Text() const {
        std::string where = file;
        if (line > 0) where += (where.empty() ? "" : ", ") + std::string("line ") + std::to_string(line);
        if (column > 0) where += ", column " + std::to_string(column);
        // A reader's message often names its file already: the file is not put before it twice.
        if (where.empty() || (line == 0 && column == 0 && message.starts_with(file + ": "))) return message;
        return where + ": " + message;
    }
};

} // namespace moraine
