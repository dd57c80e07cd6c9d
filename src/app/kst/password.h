// Where kst takes a data file's password from, never from its command line (where
// other users can read it): the file named by --password-file (its first line), else
// the environment variable KST_PASSWORD, else, for an encrypted file and when standard
// input is a terminal, a prompt that does not echo. None of them: no password. A file
// whose header reads in clear is not encrypted and takes none.
#pragma once

#include <optional>
#include <string>

#include "app/kst/options.h"

namespace kestrand::kst {

// The password for the data file at `path`, in Windows-1252 as the driver takes it.
// False with `error` set when the password file cannot be read or the password holds
// a character Windows-1252 cannot.
bool passwordFor(const Options& options, const std::string& path, std::string& password, std::string& error);

// Whether the data file at `path` looks enciphered: its first 512 bytes are there but
// do not carry the header's signature in clear.
bool looksEncrypted(const std::string& path);

}  // namespace kestrand::kst
