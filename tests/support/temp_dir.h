// A fresh directory under the system's temporary directory, removed with its contents
// when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace kestrand::testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name, as a string.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file's whole contents (empty when it cannot be read), and writing them.
std::string fileBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
// How many descriptors of this process have a file in `dir` open (deleted or nameless
// files included): what a scratch file left open would show.
std::size_t descriptorsInto(const std::filesystem::path& dir);
// Binds a Unix-domain socket at `path`; the name stays after the socket is closed.
// False when the path does not fit a socket address or the system refuses.
bool makeSocket(const std::string& path);

}  // namespace kestrand::testing_support
