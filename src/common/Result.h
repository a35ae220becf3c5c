// The outcome of an operation the editor and moraine-cli call: success, a cancel, or the message to show
// the user with the file position when a reader knows it. Notes (worth telling on success too) and
// warnings (worth a look before using what was made) travel with either. ResultOf<T> adds the value
// made; Result is the outcome of an operation that makes none.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace moraine {

struct Result {
    bool ok = true;
    bool cancelled = false; // stopped at the user's request: not an error to show, and nothing changed
    std::string message;    // the user's words; empty on success
    std::string file;       // the file the message is about, when known
    int line = 0;           // 1-based; 0 when unknown
    int column = 0;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;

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
    static Result Cancelled(std::string message = "Cancelled.") {
        Result r = Fail(std::move(message));
        r.cancelled = true;
        return r;
    }
    explicit operator bool() const { return ok; }

    // The notes and warnings of a step of this operation join this one's; a failed step's failure
    // becomes this one's unless this one failed first.
    Result& Absorb(Result step) {
        notes.insert(notes.end(), std::make_move_iterator(step.notes.begin()),
                     std::make_move_iterator(step.notes.end()));
        warnings.insert(warnings.end(), std::make_move_iterator(step.warnings.begin()),
                        std::make_move_iterator(step.warnings.end()));
        if (ok && !step.ok) {
            ok = false;
            cancelled = step.cancelled;
            message = std::move(step.message);
            file = std::move(step.file);
            line = step.line;
            column = step.column;
        }
        return *this;
    }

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

// A value, or the failure that stopped its making; notes and warnings either way. A success always holds
// its value and a failure never does.
template <typename T> class ResultOf : public Result {
public:
    ResultOf(T value) : m_value(std::move(value)) {}
    // A failure (or a cancel). An ok outcome without its value would break the rule above: it becomes a
    // failure rather than a success with nothing in it.
    ResultOf(Result outcome) : Result(std::move(outcome)) {
        if (ok) {
            ok = false;
            message = "The operation ended without a result.";
        }
    }

    bool has_value() const { return m_value.has_value(); }
    // Only on success; asking a failure for its value ends the program (a fault of the caller).
    T& value() & { return Checked(); }
    const T& value() const& { return const_cast<ResultOf*>(this)->Checked(); }
    T&& value() && { return std::move(Checked()); }
    T* operator->() { return &Checked(); }
    const T* operator->() const { return &const_cast<ResultOf*>(this)->Checked(); }
    T& operator*() { return Checked(); }
    // The outcome without its value (to pass the notes on, or to return from a void operation).
    Result outcome() const { return static_cast<const Result&>(*this); }

private:
    T& Checked() {
        if (!m_value) std::abort();
        return *m_value;
    }
    std::optional<T> m_value;
};

} // namespace moraine
