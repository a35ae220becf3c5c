/*
 * Holds a pseudo-terminal pair so a child's output can be read as it appears. Open makes both
 * descriptors, the caller gives the slave to the child and then calls CloseSlave, and Read drains
 * the master until the child's last copy closes. The destructor closes whatever is still open.
 */
#include "common/Terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace moraine {

PseudoTerminal::~PseudoTerminal() {
    CloseSlave();
    if (m_master >= 0) ::close(m_master);
}

std::string PseudoTerminal::Open() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    char name[256] = {};
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0)
        return std::string("cannot prepare a pseudo-terminal: ") + std::strerror(errno);
    // O_NOCTTY keeps the slave from becoming this process's controlling terminal; O_CLOEXEC keeps
    // other children from inheriting a copy that would hold off the end of Read.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) return std::string("cannot open ") + name + ": " + std::strerror(errno);
    termios mode = {};
    if (::tcgetattr(m_slave, &mode) == 0) {
        mode.c_oflag &= ~tcflag_t(ONLCR);
        mode.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG);
        ::tcsetattr(m_slave, TCSANOW, &mode);
    }
    return {};
}

void PseudoTerminal::CloseSlave() {
    if (m_slave >= 0) ::close(m_slave);
    // The -1 makes a repeated call, or the later destructor, do nothing.
    m_slave = -1;
}

bool PseudoTerminal::SetNonBlocking() {
    const int flags = ::fcntl(m_master, F_GETFL);
    return flags >= 0 && ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) == 0;
}

long PseudoTerminal::Read(char* buffer, unsigned long size) {
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        return 0; // EIO: every copy of the child's end is closed
    }
}

} // namespace moraine
