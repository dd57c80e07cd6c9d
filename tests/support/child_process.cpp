/*
 * Forks test bodies and external programs and turns how each one ended into a single integer code.
 * runInChild and Child run a function in a forked copy of the test process, which leaves through
 * _exit with the body's result, or 98 when the body throws. Child keeps the pid until wait or poll
 * reaps it, and its destructor kills and reaps a child that is still running. Signal is a pipe
 * that both processes inherit across the fork, so it has to be made before the Child. runProgram
 * points a child's output and error at pipes, execs the program, and reads both pipes before
 * reaping the child.
 */
#include "support/child_process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrand::testing_support {

namespace {
// Exit status when the process exited, 128 plus the signal number when a signal ended it (SIGKILL,
// 9, gives 137), and -1 otherwise.
int statusToCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Blocks until pid is reaped, calling waitpid again whenever it reports an error.
int waitFor(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return statusToCode(status);
}

// Reads in 4096-byte chunks until end of file or a read error, so it returns only after every
// write end of the pipe has been closed.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}
}  // namespace

int runInChild(const std::function<int()>& body) {
  Child child(body);
  return child.wait();
}

Child::Child(const std::function<int()>& body) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // fork returns 0 in the child, which never leaves this block; the parent keeps the child's pid
  // in pid_.
  if (pid_ == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      // 98 lets a test tell a body that threw from one that returned normally.
      code = 98;
    }
    ::_exit(code);  // no exit handlers: the test framework's state belongs to the parent
  }
}

Child::~Child() {
  // pid_ is -1 after wait or a successful poll, so only a child that has not been reaped is killed
  // here.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitFor(pid_);
  }
}

std::optional<int> Child::poll() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs; only a return equal to pid_ means
  // it was reaped.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  pid_ = -1;
  return statusToCode(status);
}

int Child::wait() {
  int code = waitFor(pid_);
  pid_ = -1;
  return code;
}

Signal::Signal() {
  if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
}

Signal::~Signal() {
  if (fds_[0] >= 0) ::close(fds_[0]);
  if (fds_[1] >= 0) ::close(fds_[1]);
}

void Signal::notify() {
  char byte = 1;
  (void)!::write(fds_[1], &byte, 1);
}

// read blocks until a byte arrives and returns 0 once every write end is closed, which is reported
// as false.
bool Signal::wait() {
  char byte = 0;
  return ::read(fds_[0], &byte, 1) == 1;
}

void execProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // argv[0] is the program path itself; execv takes char* pointers, hence the const_cast.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDirectory) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  int pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child's output and error become the pipes' write ends, and all four original descriptors
  // are closed so that the parent sees end of file when the program ends.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
    execProgram(program, args);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProcessResult result;
  // Standard error first would block a child that fills the output pipe; outputs here
  // are small, so reading them one after the other is enough.
  result.out = readAll(out[0]);
  result.err = readAll(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  // The child is reaped only after both pipes have reached end of file.
  result.exitCode = waitFor(pid);
  return result;
}

}  // namespace kestrand::testing_support
