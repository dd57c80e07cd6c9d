/*
 * Sets or removes one environment variable, or changes the current directory, for the lifetime of
 * an object, and puts back the earlier state when the object goes.
 */
#include "support/scoped_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kestrand::testing_support {

namespace {
// A value sets the variable and overwrites any earlier one; no value removes it.
void setVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // An unset variable leaves previous_ empty, so the destructor removes it again instead of
  // setting it to an empty string.
  if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
  setVariable(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { setVariable(name_, previous_); }

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
  // The previous directory is recorded first; a failed chdir fails the test, and the destructor
  // still changes back.
  EXPECT_EQ(::chdir(path.c_str()), 0);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() { EXPECT_EQ(::chdir(previous_.c_str()), 0); }

}  // namespace kestrand::testing_support
