// moraine-cli: the command-line face of the core library. Every command only calls core functions.
#include "cli/Cli.h"

#include <algorithm>
#include <iostream>

namespace {

void PrintHelp() {
    std::cout << "usage: moraine-cli COMMAND [ARGUMENTS] [OPTIONS]\n\ncommands:\n";
    // Pointers are sorted rather than the commands, so the list that main searches keeps its own
    // order.
    std::vector<const moraine::cli::Command*> sorted;
    for (const auto& c : moraine::cli::Commands())
        sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (const auto* c : sorted)
        std::cout << "  " << c->name << "  " << c->summary << "\n";
    std::cout << "\n'moraine-cli COMMAND --help' shows the arguments of one command.\n";
}

} // namespace

int main(int argc, char** argv) {
    // argv[0], the program's name, is dropped, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintHelp();
        // A missing command is a usage error and exits with 2, while help that was asked for exits
        // with 0.
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp();
        return 0;
    }
    for (const auto& command : moraine::cli::Commands()) {
        if (command.name != args[0]) continue;
        moraine::cli::Args rest(std::vector<std::string>(args.begin() + 1, args.end()));
        // Help is looked for before run is called, so asking for it never starts the command.
        if (rest.wantsHelp()) {
            std::cout << "usage: moraine-cli " << command.name << " " << command.usage << "\n"
                      << command.summary << "\n";
            return 0;
        }
        try {
            // The command's own result becomes the exit code; a UsageError prints its message and
            // the usage line instead, and exits with 2.
            return command.run(rest);
        } catch (const moraine::cli::UsageError& e) {
            std::cerr << "moraine-cli " << command.name << ": " << e.what() << "\n"
                      << "usage: moraine-cli " << command.name << " " << command.usage << "\n";
            return 2;
        }
    }
    std::cerr << "moraine-cli: unknown command '" << args[0] << "'\n";
    PrintHelp();
    return 2;
}
