/*
 * Splits a subcommand's words into positional arguments and option values, checking each "--name"
 * against the subcommand's options plus "password-file". Every word after a bare "--" is
 * positional.
 */
#include "app/kst/options.h"

#include <algorithm>

namespace kestrand::kst {

std::optional<std::string> Options::value(const std::string& name) const {
  auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

bool parseOptions(const std::vector<std::string>& args, const std::vector<KnownOption>& known, Options& out,
                  std::string& error) {
  std::vector<KnownOption> all = known;
  all.push_back({"password-file", true});
  bool onlyPositional = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Only a leading "--" marks an option, so "-" and "-x" are positional.
    if (onlyPositional || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      out.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      onlyPositional = true;
      continue;
    }
    std::string name = word.substr(2);
    std::optional<std::string> inlineValue;
    // Splits at the first '=': "--a=b=c" gives the name "a" and the value "b=c".
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.erase(eq);
    }
    // Checked before the known list, so no subcommand can accept --password.
    if (name == "password") {
      error = "a password is never taken on the command line (other users can read it): use --password-file or KST_PASSWORD";
      return false;
    }
    auto option = std::find_if(all.begin(), all.end(), [&](const KnownOption& o) { return o.name == name; });
    if (option == all.end()) {
      error = "unknown option --" + name;
      return false;
    }
    // A repeated option is an error, not an override.
    if (out.values.count(name) != 0) {
      error = "--" + name + " given twice";
      return false;
    }
    if (!option->takesValue) {
      if (inlineValue) {
        error = "--" + name + " takes no value";
        return false;
      }
      out.values[name] = "";
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = "--" + name + " needs a value";
        return false;
      }
      // The next word is taken even when it starts with "--": "--out --x" gives out the value
      // "--x".
      inlineValue = args[++i];
    }
    out.values[name] = *inlineValue;
  }
  return true;
}

}  // namespace kestrand::kst
