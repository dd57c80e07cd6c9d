// A throwaway PostgreSQL server for tests that load kst's output into a real peer: a
// cluster made with the system's initdb in a fresh directory, listening only on a
// Unix socket in that directory (no TCP). Run as root, the server and its programs
// run as an unprivileged user (postgres when there is one, else nobody), since
// PostgreSQL refuses root. The server is stopped, and the directory removed, when the
// object goes, whatever the test did.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

#include "support/temp_dir.h"

namespace kestrand::testing_support {

struct PsqlResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Makes the cluster and starts the server; on failure why, in a sentence.
  std::optional<std::string> start();

  // A directory the server's user can read, for the files psql loads.
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Runs the psql script `sql` (psql's own commands allowed), stopping at the first
  // error; the output is unaligned, tuples only, fields separated by '|'.
  PsqlResult psql(const std::string& sql) const;

 private:
  PsqlResult run(const std::string& program, const std::vector<std::string>& args) const;

  TempDir dir_;
  std::string bin_;  // the newest /usr/lib/postgresql/VERSION/bin
  bool root_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool started_ = false;
};

}  // namespace kestrand::testing_support
