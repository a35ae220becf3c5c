// A pseudo-terminal for a child program's output. C programs buffer what they print in large blocks
// when it goes into a pipe and line by line when it goes to a terminal: a compiler started on a terminal
// shows its log as it works instead of all at once at the end.
#pragma once

#include <string>
#include <string_view>

namespace moraine {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens both ends, close-on-exec, with the line ends passed through as written (no "\r\n") and no
    // echo. Empty on success, else why not (the caller then falls back on a pipe).
    std::string Open();
    // Our end, read for the child's output; nonblocking when asked.
    int master() const { return m_master; }
    // The child's end, made its standard output and error; closed here once the child holds it, so that
    // reading master ends when the child's last copy closes.
    int slave() const { return m_slave; }
    void CloseSlave();
    bool SetNonBlocking();
    // Reads what is there: > 0 bytes, 0 at the end (the child's side closed: Linux says EIO), < 0 when a
    // nonblocking read would wait.
    long Read(char* buffer, unsigned long size);

private:
    int m_master = -1;
    int m_slave = -1;
};

} // namespace moraine
