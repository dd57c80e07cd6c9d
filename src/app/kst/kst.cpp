/*
 * Dispatches the kst command line. runKst answers --version and help itself. Otherwise it finds
 * the subcommand by exact name in commands(), parses the remaining words against that command's
 * option table, checks the positional count against its bounds and calls its run. Each
 * command-line mistake goes through usageError, which writes to standard error and returns
 * kExitUsage. Help and the version go to standard output with kExitDone.
 */
#include "app/kst/kst.h"

#include <algorithm>
#include <ostream>

#include "app/kst/command.h"

namespace kestrand::kst {

namespace {

// An exact, case-sensitive match; the first command with the name wins.
const Command* findCommand(const std::string& name) {
  for (const Command& command : commands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

void listCommands(std::ostream& out) {
  out << "usage: kst SUBCOMMAND [ARGUMENTS] [OPTIONS]\n"
         "       kst help [SUBCOMMAND]\n"
         "       kst --version\n\n"
         "Subcommands:\n";
  for (const Command& command : commands()) {
    std::string name = command.name;
    // Pads to at least 11 characters and always leaves one space: "pack" gets 7 spaces, while a
    // 12-letter name gets one.
    name.resize(std::max<std::size_t>(name.size() + 1, 11), ' ');
    out << "  " << name << command.summary << "\n";
  }
  out << "\nPasswords come from --password-file PATH, the environment variable KST_PASSWORD, or a\n"
         "prompt when standard input is a terminal; never from the command line.\n"
         "Exit codes: 0 done, 1 the operation failed, 2 the command line is wrong.\n"
         "On a terminal, export, to-sqlite, import, pack and build show their progress on\n"
         "standard error.\n";
}

void commandUsage(std::ostream& out, const Command& command) {
  out << "usage: kst " << command.name << " " << command.synopsis << "\n";
}

void commandHelp(std::ostream& out, const Command& command) {
  commandUsage(out, command);
  out << "\n" << command.summary << "\n";
  // details must not be null; an empty one prints nothing.
  if (*command.details != '\0') out << "\n" << command.details;
  out << "\n  --password-file PATH  the data file's password is the first line of PATH\n";
}

int usageError(Io& io, const std::string& message, const Command* command) {
  io.err << "kst: " << message << "\n";
  if (command != nullptr) {
    commandUsage(io.err, *command);
  } else {
    io.err << "usage: kst SUBCOMMAND [ARGUMENTS] [OPTIONS]; kst help lists the subcommands\n";
  }
  return kExitUsage;
}

}  // namespace

int runKst(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Terminals terminals) {
  Io io{out, err, terminals};
  if (args.empty()) return usageError(io, "no subcommand given", nullptr);
  const std::string& first = args[0];
  if (first == "--version") {
    out << "kst " << kVersion << "\n";
    return kExitDone;
  }
  if (first == "help" || first == "--help" || first == "-h") {
    if (args.size() == 1) {
      listCommands(out);
      return kExitDone;
    }
    const Command* command = findCommand(args[1]);
    // Any extra argument after the subcommand name is reported as if the subcommand did not exist.
    if (command == nullptr || args.size() > 2) return usageError(io, "no subcommand " + args[1], nullptr);
    commandHelp(out, *command);
    return kExitDone;
  }
  const Command* command = findCommand(first);
  if (command == nullptr) return usageError(io, "no subcommand " + first, nullptr);
  Options options;
  std::string problem;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Only the words after the subcommand are parsed, against that command's own option table.
  if (!parseOptions(rest, command->options, options, problem)) return usageError(io, problem, command);
  const std::size_t count = options.positional.size();
  // The bounds count positional arguments only, not options.
  if (count < command->minArguments) return usageError(io, "missing arguments", command);
  if (count > command->maxArguments) return usageError(io, "too many arguments", command);
  return command->run(options, io);
}

}  // namespace kestrand::kst
