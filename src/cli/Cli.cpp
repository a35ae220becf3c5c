/*
 * Gathers the commands that static registrars add before main runs, and gives them shared tools:
 * argument parsing, number checks, JSON strings, finding folders and a progress bar. Args works by
 * removal: a command takes its named options out of one list, then calls finish, which refuses a
 * leftover that looks like an option. Malformed input is thrown as UsageError, while failures of
 * the work itself go through Fail and become exit status 1.
 */
#include "cli/Cli.h"

#include "common/Settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace moraine::cli {

namespace {
// The table is built on first use, because registrars in other source files may run before this
// file's own statics are initialised.
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}
} // namespace

CliRegistrar::CliRegistrar(Command command) {
    Table().push_back(std::move(command));
}

const std::vector<Command>& Commands() {
    return Table();
}

// Removes the first occurrence only; a repeated flag stays in the list and finish refuses it.
bool Args::flag(const std::string& name) {
    for (auto it = m_args.begin(); it != m_args.end(); ++it) {
        if (*it == name) {
            m_args.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<std::vector<std::string>> Args::take(const std::string& name, int count) {
    for (size_t i = 0; i < m_args.size(); ++i) {
        if (m_args[i] != name) continue;
        // The last value sits at i + count, which must be a valid index: a two-value option at
        // index 3 needs at least 6 arguments. The values are not examined, so -5 is accepted.
        if (i + static_cast<size_t>(count) >= m_args.size())
            throw UsageError(name + " needs " + std::to_string(count) + " value(s)");
        std::vector<std::string> values(m_args.begin() + static_cast<long>(i) + 1,
                                        m_args.begin() + static_cast<long>(i) + 1 + count);
        m_args.erase(m_args.begin() + static_cast<long>(i),
                     m_args.begin() + static_cast<long>(i) + 1 + count);
        return values;
    }
    return std::nullopt;
}

std::optional<std::string> Args::take1(const std::string& name) {
    auto values = take(name, 1);
    if (!values) return std::nullopt;
    return values->front();
}

std::vector<std::vector<std::string>> Args::takeAll(const std::string& name, int count) {
    std::vector<std::vector<std::string>> all;
    // Each take removes what it found, so the search can start over until none is left.
    while (auto values = take(name, count))
        all.push_back(std::move(*values));
    return all;
}

std::optional<std::vector<std::string>>
Args::takeList(const std::string& name, const std::function<bool(const std::string&)>& isValue) {
    std::optional<std::vector<std::string>> values;
    for (size_t i = 0; i < m_args.size();) {
        if (m_args[i] != name) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < m_args.size() && isValue(m_args[end]))
            ++end;
        if (end == i + 1) throw UsageError(name + " needs at least one value");
        if (!values) values.emplace();
        values->insert(values->end(), m_args.begin() + static_cast<long>(i) + 1,
                       m_args.begin() + static_cast<long>(end));
        // i stays put, since the erase moves the next unread argument into its place.
        m_args.erase(m_args.begin() + static_cast<long>(i), m_args.begin() + static_cast<long>(end));
    }
    return values;
}

std::optional<std::string> Args::takeFront() {
    if (m_args.empty()) return std::nullopt;
    std::string front = m_args.front();
    m_args.erase(m_args.begin());
    return front;
}

// Must come after the command has taken its options: -x is refused here, while -5, -.5 and a lone
// - pass as values.
std::vector<std::string> Args::finish() {
    for (const auto& arg : m_args) {
        // A lone "-" or a negative number is a value, not an option.
        if (arg.size() > 1 && arg[0] == '-' &&
            !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.'))
            throw UsageError("unknown option " + arg);
    }
    return m_args;
}

bool Args::wantsHelp() const {
    for (const auto& arg : m_args)
        if (arg == "--help" || arg == "-h") return true;
    return false;
}

int ToInt(const std::string& text, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // *end catches trailing text such as 12x. The range is symmetric, so -2147483648 is refused
    // too and negating a result cannot overflow.
    if (text.empty() || *end != '\0' || errno == ERANGE || value < -2147483647L || value > 2147483647L)
        throw UsageError(what + ": not a whole number: " + text);
    return static_cast<int>(value);
}

float ToFloat(const std::string& text, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    float value = std::strtof(text.c_str(), &end);
    // strtof also reads inf and nan in full, so isfinite has to refuse them.
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        throw UsageError(what + ": not a number: " + text);
    return value;
}

int Fail(const std::string& message) {
    std::cerr << "moraine-cli: " << message << "\n";
    return 1;
}

namespace {

// The length of the well-formed UTF-8 sequence starting at text[i], or 0 when it is not one (stray
// continuation bytes, overlong forms, surrogates, values above U+10FFFF, a cut sequence).
size_t Utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t n = 0;
    unsigned lowest = 0, value = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, lowest = 0x80, value = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, lowest = 0x800, value = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, lowest = 0x10000, value = c & 0x07u;
    } else {
        return 0;
    }
    // Checked before the loop reads ahead, so a sequence cut off by the end of the text is not
    // indexed past it.
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (byte(i + k) & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below 0x800, and ED A0 80
    // gives 0xD800, a surrogate.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return n;
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Well-formed UTF-8 goes through; any other byte is written as the code point of its value
            // (as Latin-1 would read it), so the output is always valid JSON.
            if (const size_t n = Utf8Length(text, i); n > 0) {
                out.append(text, i, n);
                // The loop's own ++i steps over the last byte.
                i += n - 1;
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            }
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::optional<std::string> TakeModFolder(Args& args) {
    if (auto mod = args.take1("--mod")) return mod;
    CSettings settings;
    settings.SetExeFolder();
    if (settings.Load(settings.SettingsPath()) && !settings.GameBasePath.empty())
        return settings.GameBasePath;
    return std::nullopt;
}

moraine::Vfs OpenGameFiles(const std::string& mod) {
    CSettings settings;
    settings.SetExeFolder();
    // Load's result is not checked, so opening goes on without a settings file.
    settings.Load(settings.SettingsPath());
    moraine::Vfs vfs;
    std::vector<std::string> warnings;
    vfs.OpenGame(mod, settings.BaseGameFolder, warnings);
    for (const auto& w : warnings)
        std::cerr << "moraine-cli: " << w << "\n";
    return vfs;
}

std::filesystem::path DataFolder(const std::optional<std::string>& option) {
    namespace fs = std::filesystem;
    if (option) return fs::path(*option);
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    const fs::path beside = exe.parent_path();
    // One of the two folders is enough.
    for (const char* sub : {"modifiers", "templates"})
        if (fs::is_directory(beside / sub, ec)) return beside;
    // An executable in /usr/bin leads to /usr/share/moraine.
    const fs::path installed = beside.parent_path() / "share" / "moraine";
    if (fs::is_directory(installed, ec)) return installed;
    // Neither place was found; the caller still gets a path, which may not hold the data.
    return beside;
}

void ShowProgress(int done, int total) {
    static const bool tty = isatty(STDERR_FILENO) != 0;
    if (!tty || total <= 0) return;
    const int width = 40;
    // Widened before multiplying, as done * 40 would overflow int from about 53.7 million on. 3 of
    // 8 fills 15 marks and shows 37%.
    int filled = static_cast<int>(static_cast<long long>(done) * width / total);
    std::fprintf(stderr, "\r[%-*s] %3d%%", width, std::string(static_cast<size_t>(filled), '#').c_str(),
                 static_cast<int>(static_cast<long long>(done) * 100 / total));
    if (done >= total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace moraine::cli
