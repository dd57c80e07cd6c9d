// The command line of one kst subcommand: its positional arguments and its options,
// "--name value" or "--name=value", checked against what the subcommand takes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrand::kst {

struct KnownOption {
  std::string name;  // without the leading "--"
  bool takesValue = true;
};

struct Options {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // a flag holds the empty text

  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
};

// Parses `args` (the words after the subcommand); every subcommand also takes
// "--password-file". On a mistake: false, with `error` saying what is wrong.
bool parseOptions(const std::vector<std::string>& args, const std::vector<KnownOption>& known, Options& out,
                  std::string& error);

}  // namespace kestrand::kst
