// The command table of moraine-cli. Each command group lives in its own cli/*.cpp file and registers
// its commands with a static CliRegistrar, so groups can be added without touching main.cpp.
#pragma once

#include "common/Vfs.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace moraine {
struct CProjectData;
}

namespace moraine::cli {

// Thrown for a malformed command line; main() prints it with the usage and exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the arguments of one command. Options are taken by name with their value count; whatever is
// left over must be positional, and finish() refuses unknown options.
class Args {
public:
    explicit Args(std::vector<std::string> args) : m_args(std::move(args)) {}

    bool flag(const std::string& name);
    std::optional<std::vector<std::string>> take(const std::string& name, int count);
    std::optional<std::string> take1(const std::string& name);
    std::vector<std::vector<std::string>> takeAll(const std::string& name, int count);
    // Every argument after each occurrence of name for which isValue holds, up to the first that does
    // not; nothing when name is absent. An occurrence without a value is a usage error.
    std::optional<std::vector<std::string>> takeList(const std::string& name,
                                                     const std::function<bool(const std::string&)>& isValue);
    // The first argument, taken off (a command's action word); nothing when none is left.
    std::optional<std::string> takeFront();
    // Every remaining argument, in order; refuses anything that looks like an option.
    std::vector<std::string> finish();
    bool wantsHelp() const;

private:
    std::vector<std::string> m_args;
};

int ToInt(const std::string& text, const std::string& what);
float ToFloat(const std::string& text, const std::string& what);

// Prints "moraine-cli: <message>" to standard error and returns exit status 1.
int Fail(const std::string& message);

struct Command {
    std::string name;
    std::string usage;   // argument synopsis, after the command name
    std::string summary; // one line
    std::function<int(Args&)> run;
};

struct CliRegistrar {
    explicit CliRegistrar(Command command);
};

const std::vector<Command>& Commands();

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& text);

// The work mod folder: --mod DIR when given, else the GameBasePath setting of Moraine.ini; nothing when
// neither names one.
std::optional<std::string> TakeModFolder(Args& args);

// The game's files for a work mod folder: the folder and the base game beside it (or the
// BaseGameFolder setting), loose files and .pk3 archives. Archives that cannot be read are named on
// standard error and left out.
moraine::Vfs OpenGameFiles(const std::string& mod);

// The folder holding modifiers/ and templates/: --data DIR when given, else beside the executable, else
// the installed data folder (share/moraine).
std::filesystem::path DataFolder(const std::optional<std::string>& option);

// After an edit of a project's heights: heights below 0 lower the terrain's base (LiftBelowZero), the
// placed models follow, and standard error says so.
void LiftProjectBase(moraine::CProjectData& project);

// Progress on standard error, drawn only when it is a terminal.
void ShowProgress(int done, int total);

} // namespace moraine::cli
