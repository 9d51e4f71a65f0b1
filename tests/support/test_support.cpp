/*
 * Supplies the shared test helpers: a temporary directory removed with its contents, an
 * environment variable set for one scope, build paths fixed at compile time, and running a program
 * with input while collecting its exit code and both output streams.
 */
#include "tests/support/test_support.hpp"

#include "tests/support/subprocess.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vorna::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorna-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, so pattern ends up holding the created
    // directory's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The previous value is captured before the change so the destructor can put it back, or unset
    // the variable if it had none.
    if (const char* old = std::getenv(name_.c_str())) {
        old_ = old;
    }
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

std::filesystem::path ProgramPath(const std::string& program) {
    return std::filesystem::path(VORNA_BIN_DIR) / program;
}

std::filesystem::path BuildDir() {
    return VORNA_BUILD_DIR;
}

std::vector<std::string> MergeEnvironment(const std::vector<std::string>& extra_env) {
    // The name is the text before the first '='. For example, with PATH=/bin and HOME=/h inherited
    // and extra_env {"HOME=/t"}, the result is PATH=/bin then HOME=/t: inherited entries keep
    // their order and extras come last.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        bool overridden = std::any_of(extra_env.begin(), extra_env.end(),
                                      [&](const auto& x) { return name_of(x) == name_of(entry); });
        if (!overridden)
            merged.push_back(std::move(entry));
    }
    merged.insert(merged.end(), extra_env.begin(), extra_env.end());
    return merged;
}

RunResult Run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::string& input, const std::vector<std::string>& extra_env) {
    SpawnOptions options;
    options.env = extra_env;
    options.in = Stream::kPipe;
    Subprocess child(program, args, options);
    auto [out, err] = child.Communicate(input);
    // Wait runs only after Communicate has fed the input and returned both streams.
    const int code = child.Wait();
    return {code, std::move(out), std::move(err)};
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
    // trunc replaces any earlier contents, and binary writes the bytes as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

}  // namespace vorna::test
