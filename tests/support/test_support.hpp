// Helpers every test program shares: a temporary folder that removes itself, a
// scoped environment variable, paths of the built programs, running a program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorna::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Sets (or with nullopt unsets) a variable for the scope, restoring the old value.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

std::filesystem::path ProgramPath(const std::string& program);  // build/bin/<program>
std::filesystem::path BuildDir();

struct RunResult {
    int exit_code = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
};

// The process environment with extra "NAME=value" entries replacing inherited ones.
std::vector<std::string> MergeEnvironment(const std::vector<std::string>& extra_env);

// Runs a program with arguments, feeding `input` to its standard input.
RunResult Run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::string& input = {}, const std::vector<std::string>& extra_env = {});

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& data);

}  // namespace vorna::test
