/*
 * Starts a program for a user session as a detached child. Before the fork, the parent resolves
 * the account, builds argv and an environment that ends with the account's variables and the
 * launch proof's entry, and creates the proof. RunChild runs in the forked child and reports any
 * failed step by its index into kStages. StartSessionProcess turns such a report into "<stage>:
 * <errno text>". On success it returns the child's pid and the agent's end of the proof channel.
 */
#include "platform/session_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/launch_proof.hpp"
#include "platform/linux/child_start.hpp"

namespace vorna::platform {

namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

struct Account {
    std::string name;
    unsigned gid = 0;
    std::string home;
    std::string shell;
    std::vector<gid_t> groups;
};

// Fills in defaults when the passwd fields are empty: home "/" and shell "/bin/sh". Getting the
// group list starts with room for 32 groups. When getgrouplist returns -1 it has set count to the
// number needed, so the next attempt resizes to fit. After 4 failed attempts only the primary
// group is kept.
std::optional<Account> LookUpAccount(unsigned uid, std::string& error) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || found == nullptr) {
        error = "no account with user id " + std::to_string(uid);
        return std::nullopt;
    }
    Account account;
    account.name = found->pw_name ? found->pw_name : "";
    account.gid = found->pw_gid;
    account.home = found->pw_dir && *found->pw_dir ? found->pw_dir : "/";
    account.shell = found->pw_shell && *found->pw_shell ? found->pw_shell : "/bin/sh";
    int count = 32;
    for (int attempt = 0; attempt < 4; ++attempt) {
        account.groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(account.name.c_str(), account.gid, account.groups.data(), &count) >= 0) {
            account.groups.resize(static_cast<std::size_t>(count));
            return account;
        }
    }
    account.groups = {static_cast<gid_t>(account.gid)};
    return account;
}

// The steps of the child that can fail, as it reports them.
constexpr const char* kStages[] = {"setsid", "standard streams", "setgroups",
                                   "setgid", "setuid",           "exec"};

// In the forked child of a threaded process: async-signal-safe calls only.
[[noreturn]] void RunChild(const posix::ChildReporter& child, const LaunchProof& proof,
                           bool switch_user, const Account& account, unsigned uid,
                           const char* program, char* const* argv, char* const* envp) {
    // A forked child inherits the parent's signal mask and handlers. Clearing both gives the
    // program default signal behaviour. SIGKILL and SIGSTOP are skipped because their action
    // cannot be changed.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::sigaction(sig, &standard, nullptr);
        }
    }
    if (::setsid() < 0) {
        child.Fail(0);
    }
    // Standard input, output and error all go to /dev/null, so the program never writes to the
    // agent's streams.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 || ::dup2(null_fd, 2) < 0) {
        child.Fail(1);
    }
    // Nothing of the agent's but the proof reaches the program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    proof.KeepForChild();
    // The order is required: setgroups and setgid need the privilege that setuid gives up, so they
    // must run first.
    if (switch_user) {
        if (::setgroups(account.groups.size(), account.groups.data()) != 0) {
            child.Fail(2);
        }
        if (::setgid(account.gid) != 0) {
            child.Fail(3);
        }
        if (::setuid(uid) != 0) {
            child.Fail(4);
        }
    }
    // A home directory that cannot be entered is not fatal; the program then starts in "/", and a
    // failure of that chdir is ignored too.
    if (::chdir(account.home.c_str()) != 0) {
        [[maybe_unused]] auto ignored = ::chdir("/");
    }
    child.Exec(5, program, argv, envp);
}

}  // namespace

// Without root, only the caller's own uid is allowed, and no user switch happens in the child
// (switch_user is false).
SessionProcessStart StartSessionProcess(const SessionProcessSpec& spec) {
    SessionProcessStart result;
    const bool root = ::geteuid() == 0;
    if (!root && spec.uid != ::getuid()) {
        result.error = "not running as root: only sessions of user id " +
                       std::to_string(::getuid()) + " can be served, not of user id " +
                       std::to_string(spec.uid);
        return result;
    }
    auto account = LookUpAccount(spec.uid, result.error);
    if (!account) {
        return result;
    }

    std::vector<std::string> argv_words{spec.program.string()};
    argv_words.insert(argv_words.end(), spec.args.begin(), spec.args.end());
    // The caller's environment comes first, and HOME, USER, LOGNAME, SHELL, PATH and the proof
    // entry are appended after it.
    std::vector<std::string> env_words = spec.environment;
    env_words.push_back("HOME=" + account->home);
    env_words.push_back("USER=" + account->name);
    env_words.push_back("LOGNAME=" + account->name);
    env_words.push_back("SHELL=" + account->shell);
    env_words.push_back(std::string("PATH=") + kDefaultPath);

    std::optional<LaunchProof> proof;
    try {
        proof.emplace(spec.proof_role, spec.payload);
    } catch (const std::system_error& error) {
        result.error = std::string("no launch proof: ") + error.what();
        return result;
    }
    env_words.push_back(proof->EnvironmentEntry());
    const auto argv = posix::WordPointers(argv_words);
    const auto envp = posix::WordPointers(env_words);

    const auto start = posix::StartChild([&](const posix::ChildReporter& child) {
        RunChild(child, *proof, root, *account, spec.uid, argv_words[0].c_str(), argv.data(),
                 envp.data());
    });
    // Runs whether or not the fork succeeded, before either result is examined.
    proof->Close();
    if (start.pid < 0) {
        result.error = start.error;
        return result;
    }
    if (start.report) {
        // The child never ran the program and has exited: reap it here.
        posix::WaitForExit(start.pid);
        // A step outside 0..5 is reported as "exec". For example, a report of step 3 with EPERM
        // gives "setgid: Operation not permitted".
        const int stage =
            start.report->step >= 0 && start.report->step < 6 ? start.report->step : 5;
        result.error = std::string(kStages[stage]) + ": " + std::strerror(start.report->error);
        return result;
    }
    result.pid = start.pid;
    result.channel = proof->TakeAgentDescriptor();
    return result;
}

}  // namespace vorna::platform
