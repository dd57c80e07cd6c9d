/*
 * Starts and drives a private PostgreSQL server from the system's installed binaries. start picks
 * the newest version directory, chooses an unprivileged user when running as root, runs initdb and
 * then pg_ctl start with the socket in the temporary directory, and sets started_ so that the
 * destructor stops the server. psql writes the script to a file and runs it through run, which
 * forks, sends output and error to files, drops root when needed and execs the program. run relies
 * on start having set bin_, root_, uid_ and gid_ first.
 */
#include "support/postgres_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/child_process.h"

namespace kestrand::testing_support {

namespace {

namespace fs = std::filesystem;

// The bin directory of the newest PostgreSQL the system's packages installed.
std::string newestBin() {
  std::string best;
  long bestVersion = -1;
  std::error_code ignored;
  // The error_code form turns a missing directory into an empty loop, and so an empty result,
  // instead of an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
    const fs::path bin = entry.path() / "bin";
    if (!fs::exists(bin / "initdb") || !fs::exists(bin / "pg_ctl") || !fs::exists(bin / "psql")) continue;
    // The directory name is read as a number, so 16 beats 9; a name that does not start with
    // digits reads as 0.
    const long version = std::strtol(entry.path().filename().c_str(), nullptr, 10);
    if (version > bestVersion) {
      bestVersion = version;
      best = bin.string();
    }
  }
  return best;
}

// The last lines of a text, for a message.
std::string tail(const std::string& text) {
  constexpr std::size_t kKeep = 600;
  // Keeps the last 600 characters, prefixed with "...", so that the message stays short.
  return text.size() <= kKeep ? text : "..." + text.substr(text.size() - kKeep);
}

}  // namespace

PostgresServer::PostgresServer() = default;

PostgresServer::~PostgresServer() {
  // Immediate mode stops at once without a clean shutdown, and -w waits until the server is down.
  if (started_) run(bin_ + "/pg_ctl", {"-D", dir_.file("data"), "-m", "immediate", "-w", "stop"});
}

std::optional<std::string> PostgresServer::start() {
  bin_ = newestBin();
  if (bin_.empty()) return "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb, pg_ctl and psql)";
  // root_ also decides, in run, whether each child gives up root before it starts its program.
  root_ = ::geteuid() == 0;
  if (root_) {
    // PostgreSQL refuses to run as root: its programs run as an unprivileged user.
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr) user = ::getpwnam("nobody");
    if (user == nullptr) return "running as root, and there is neither a postgres nor a nobody user to run PostgreSQL as";
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    // The temporary directory becomes the server user's, so that initdb can make the data
    // directory inside it.
    if (::chown(dir_.path().c_str(), uid_, gid_) != 0) return "cannot hand the server's directory to its user";
  }
  // 0755 lets the server's user enter and read the directory even when that user does not own it.
  if (::chmod(dir_.path().c_str(), 0755) != 0) return "cannot open the server's directory to its user";
  // Trust authentication and user kst let psql connect without a password; --no-sync skips
  // flushing the new cluster to disk.
  const PsqlResult made = run(bin_ + "/initdb", {"-D", dir_.file("data"), "-U", "kst", "-A", "trust", "-E", "UTF8",
                                                 "--locale=C", "--no-sync"});
  if (made.exitCode != 0) return "initdb failed: " + tail(made.err);
  // An empty listen_addresses turns off TCP, -k puts the socket in the temporary directory,
  // fsync=off skips flushing, and -w with -t 60 waits up to 60 seconds for the server to start.
  const PsqlResult started =
      run(bin_ + "/pg_ctl", {"-D", dir_.file("data"), "-l", dir_.file("server.log"), "-w", "-t", "60", "-o",
                             "-c listen_addresses='' -k " + dir_.path().string() + " -c fsync=off", "start"});
  if (started.exitCode != 0) {
    // pg_ctl may have left a server behind that started late: stop it all the same.
    started_ = true;
    return "the server did not start: " + tail(started.err) + tail(fileBytes(dir_.file("server.log")));
  }
  started_ = true;
  return std::nullopt;
}

PsqlResult PostgresServer::psql(const std::string& sql) const {
  writeBytes(dir_.file("script.sql"), sql);
  // -X skips any psqlrc file, -h names the socket directory, and -A, -t and -F give unaligned,
  // tuples-only output with fields separated by '|'.
  return run(bin_ + "/psql", {"-X", "-q", "-h", dir_.path().string(), "-U", "kst", "-d", "postgres", "-v",
                              "ON_ERROR_STOP=1", "-A", "-t", "-F", "|", "-f", dir_.file("script.sql")});
}

PsqlResult PostgresServer::run(const std::string& program, const std::vector<std::string>& args) const {
  const std::string outPath = dir_.file("run.out");
  const std::string errPath = dir_.file("run.err");
  const pid_t pid = ::fork();
  if (pid < 0) return {-1, "", "fork failed"};
  if (pid == 0) {
    // The outputs go to files, opened before the user changes: a server that pg_ctl
    // leaves running keeps no pipe of ours open.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The exit codes tell the failures apart: 126 for the output files, 125 for the user change,
    // 124 for the directory, and 127 from execProgram when the program cannot start.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    ::close(out);
    ::close(err);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input >= 0) ::dup2(input, 0);
    // Groups are changed before the user, because after setuid the process can no longer change
    // them.
    if (root_ && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) ::_exit(125);
    // With the working directory, HOME, client encoding and locale set here, the programs run the
    // same way whatever the caller's environment holds.
    if (::chdir(dir_.path().c_str()) != 0) ::_exit(124);
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("PGCLIENTENCODING", "UTF8", 1);
    ::setenv("LC_ALL", "C", 1);
    testing_support::execProgram(program, args);
  }
  int status = 0;
  // waitpid is retried only when a signal interrupted it; any other failure gives exit code -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {-1, "", "waitpid failed"};
  }
  PsqlResult result;
  // The outputs are read from the files only after the child has been reaped.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = fileBytes(outPath);
  result.err = fileBytes(errPath);
  return result;
}

}  // namespace kestrand::testing_support
