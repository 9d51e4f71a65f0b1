// Real outside peers for the delivery tests: an SMTP server (Debian's aiosmtpd with a
// handler that saves what it receives) on a loopback port of its own, and ODBC data
// sources for unixODBC's SQLite driver defined in the tests' own odbc.ini.
#pragma once

#include "platform/notice.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/loopback_port.hpp"
#include "tests/support/recording_notifier.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/test_support.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorna::test::delivery {

using namespace std::chrono_literals;

struct SavedMail {
    int peer_port = 0;
    std::string from;
    std::vector<std::string> to;
    std::string content;
};

class SmtpPeer {
  public:
    SmtpPeer() : port_(FreeLoopbackPort()) {
        const std::string fixtures = std::string(VORNA_SOURCE_DIR) + "/tests/server/fixtures";
        std::vector<std::string> args = {"/usr/bin/python3",
                                         "-m",
                                         "aiosmtpd",
                                         "-n",
                                         "-l",
                                         "127.0.0.1:" + std::to_string(port_),
                                         "-c",
                                         "smtp_saver.SavingHandler",
                                         folder_.Path().string()};
        SpawnOptions options;
        options.env = {"PYTHONPATH=" + fixtures, "PYTHONDONTWRITEBYTECODE=1"};
        options.drop_env_prefixes = {"PYTHON"};
        options.out = Stream::kInherit;
        options.err = Stream::kInherit;
        process_ = std::make_unique<Subprocess>(
            args.front(), std::vector<std::string>(args.begin() + 1, args.end()), options);
        bool ended = false;
        if (!Eventually([&] {
                ended = process_->Wait(0ms).has_value();
                return ended || AcceptsOnLoopback(port_);
            }) ||
            ended) {
            throw std::runtime_error("aiosmtpd did not start listening");
        }
    }

    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Connections that got as far as HELO.
    std::size_t Connections() const {
        const auto log = folder_.Path() / "connections.log";
        if (!std::filesystem::exists(log)) {
            return 0;
        }
        const std::string text = ReadFile(log);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    std::vector<SavedMail> Mails() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            if (entry.path().extension() == ".txt") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        std::vector<SavedMail> mails;
        for (const auto& file : files) {
            const std::string text = ReadFile(file);
            const std::size_t split = text.find("\n\n");
            SavedMail mail;
            std::istringstream head(text.substr(0, split));
            for (std::string line; std::getline(head, line);) {
                if (line.starts_with("peer=")) {
                    mail.peer_port = std::stoi(line.substr(5));
                } else if (line.starts_with("from=")) {
                    mail.from = line.substr(5);
                } else if (line.starts_with("to=")) {
                    mail.to.push_back(line.substr(3));
                }
            }
            mail.content = text.substr(split + 2);
            mails.push_back(std::move(mail));
        }
        return mails;
    }

  private:
    TempDir folder_;
    std::uint16_t port_;
    std::unique_ptr<Subprocess> process_;
};

// Data sources of the SQLite ODBC driver, defined once per test program in its own
// odbc.ini: "vorna_three" (table people with three addresses) and "vorna_empty" (table
// people without rows). Both tables have the columns address and type.
class OdbcSources {
  public:
    static const OdbcSources& Get() {
        static const OdbcSources sources;
        return sources;
    }

    static constexpr const char* kThree = "vorna_three";
    static constexpr const char* kEmpty = "vorna_empty";
    static constexpr const char* kTable = "people";

    static std::vector<std::string> ThreeAddresses() {
        return {"ann@example.org", "bob@example.org", "cid@example.org"};
    }

  private:
    OdbcSources() {
        // The driver manager loads its installer library with each environment and
        // unloads it with the environment, leaving that library's ini cache behind; kept
        // loaded, the cache stays reachable and the leak checker has nothing to report.
        ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
        const std::string driver = DriverPath();
        const auto three = folder_ / "three.db";
        const auto empty = folder_ / "empty.db";
        std::string rows;
        for (const auto& address : ThreeAddresses()) {
            rows += "INSERT INTO people VALUES ('" + address + "', 'e-mail');";
        }
        Sql(three, "CREATE TABLE people (address TEXT, type TEXT);" + rows);
        Sql(empty, "CREATE TABLE people (address TEXT, type TEXT);");
        WriteFile(folder_ / "odbcinst.ini", "");
        WriteFile(folder_ / "odbc.ini",
                  Section(kThree, driver, three) + Section(kEmpty, driver, empty));
        sysini_ = std::make_unique<ScopedEnv>("ODBCSYSINI", folder_.Path().string());
        ini_ = std::make_unique<ScopedEnv>("ODBCINI", (folder_ / "odbc.ini").string());
    }

    static std::string Section(const std::string& name, const std::string& driver,
                               const std::filesystem::path& database) {
        return "[" + name + "]\nDriver=" + driver + "\nDatabase=" + database.string() + "\n\n";
    }

    static void Sql(const std::filesystem::path& database, const std::string& sql) {
        const RunResult run = Run("/usr/bin/sqlite3", {database.string(), sql});
        if (run.exit_code != 0) {
            throw std::runtime_error("sqlite3 failed: " + run.err);
        }
    }

    // The driver as the package installed it.
    static std::string DriverPath() {
        const RunResult run = Run("/usr/bin/dpkg", {"-L", "libsqliteodbc"});
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.ends_with("/libsqlite3odbc.so")) {
                return line;
            }
        }
        throw std::runtime_error("libsqliteodbc is not installed (scripts/deps installs it)");
    }

    TempDir folder_;
    std::unique_ptr<ScopedEnv> sysini_;
    std::unique_ptr<ScopedEnv> ini_;
};

}  // namespace vorna::test::delivery
