/*
 * Builds the systemd unit text for the server and the client service. ServerServiceProgram and
 * ClientServiceProgram fill a ServiceProgram with names, ordering, limits and a sandbox list whose
 * entries carry their reasons, and each one ends by calling AddCommonSandbox to append the same
 * hardening lines. ServiceUnitText then turns such a program and an executable path into the unit
 * file. It quotes the path for ExecStart through ExecStartWord and writes each non-empty reason as
 * '#' lines through WriteComment. It returns nullopt when the path cannot be placed in ExecStart.
 */
#include "common/service_unit.hpp"

#include "common/product.hpp"

namespace vorna {

namespace {

// Characters an ExecStart path may hold unquoted; any other byte, even a space or a non-ASCII
// byte, makes ExecStartWord quote the whole path.
bool IsPlainPathChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-' || c == '+' || c == '@' || c == ',';
}

// ExecStart's first word: bare when plain, else double-quoted with the characters that
// systemd would expand or unescape ('%' specifiers, '$' variables, '\', '"') escaped.
std::optional<std::string> ExecStartWord(const std::string& path) {
    // An empty or relative path is refused, so the caller gets nullopt and writes no unit.
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    bool plain = true;
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        // Control bytes below 0x20 and DEL are refused rather than escaped, so a newline in the
        // path can never end the ExecStart line early.
        if (u < 0x20 || u == 0x7f) {
            return std::nullopt;
        }
        // The scan goes on after a non-plain character so that every byte is still checked for
        // control bytes.
        plain = plain && IsPlainPathChar(c);
    }
    // A plain path such as /usr/bin/agent is returned as it stands, without quotes.
    if (plain) {
        return path;
    }
    // Example: "/opt/a b/50%" contains a space, so it becomes "\"/opt/a b/50%%\"": the whole path
    // is quoted and '%' is doubled.
    std::string word = "\"";
    for (char c : path) {
        switch (c) {
            case '%':
                word += "%%";
                break;
            case '$':
                word += "$$";
                break;
            case '\\':
                word += "\\\\";
                break;
            case '"':
                word += "\\\"";
                break;
            default:
                word += c;
        }
    }
    word += '"';
    return word;
}

// These lines are appended after each program's own entries, so they come last in [Service]. Only
// the first one carries a reason, which then stands above the whole group in the unit file.
void AddCommonSandbox(std::vector<UnitSetting>& sandbox) {
    sandbox.push_back({"NoNewPrivileges=yes",
                       "No new privileges, and nothing to do with the kernel, the clock, the host\n"
                       "name, namespaces or foreign system calls."});
    for (const char* line :
         {"PrivateMounts=yes", "ProtectKernelTunables=yes", "ProtectKernelModules=yes",
          "ProtectKernelLogs=yes", "ProtectControlGroups=yes", "ProtectClock=yes",
          "ProtectHostname=yes", "RestrictNamespaces=yes", "RestrictRealtime=yes",
          "RestrictSUIDSGID=yes", "LockPersonality=yes", "SystemCallArchitectures=native",
          "SystemCallFilter=@system-service", "SystemCallErrorNumber=EPERM"}) {
        // With an empty reason the line is written with no blank line or comment before it, so it
        // joins the group headed by the reason above.
        sandbox.push_back({line, {}});
    }
}

}  // namespace

// The server runs as root with a 30-second watchdog and a raised open-file limit. Its sandbox
// keeps the system read-only except for its state directory and the optional data folders.
ServiceProgram ServerServiceProgram() {
    ServiceProgram program;
    program.unit_name = std::string(kServerUnitName);
    program.service_name = std::string(kServerServiceName);
    program.documentation = "man:vornaserver(8)";
    program.description = "VORNA emergency alert server";
    program.watchdog_seconds = 30;
    program.limit_nofile = kServerOpenFileLimit;
    // A cluster member on a machine that also runs a NATS node starts after it; without
    // that unit the ordering is void.
    program.after = {"nats-server.service"};
    // Entries are written in this order, and a line with an empty reason falls under the reason
    // before it. So StateDirectoryMode belongs with StateDirectory, and the ReadWritePaths for
    // /srv, /mnt and /media belong with ProtectSystem.
    program.sandbox = {
        {"User=root", "PAM (service \"vorna\") reads /etc/shadow, which only root may read."},
        {"StateDirectory=vorna", "The settings store /var/lib/vorna/vorna.db, root's alone."},
        {"StateDirectoryMode=0700", {}},
        {"CapabilityBoundingSet=CAP_SETUID CAP_SETGID CAP_NET_BIND_SERVICE",
         "SETUID/SETGID: the text file is written by a child that takes the storage\n"
         "account's user and groups. NET_BIND_SERVICE: a \"Server Port\" below 1024."},
        {"ProtectSystem=strict",
         "Read-only system. The text file may go below /srv, /mnt or /media; for another\n"
         "folder add ReadWritePaths=/that/folder with \"systemctl edit vornaserver\"."},
        {"ReadWritePaths=-/srv -/mnt -/media", {}},
        {"ReadWritePaths=-/run/faillock", "PAM stacks with pam_faillock record failures here."},
        {"ProtectHome=yes",
         "Nothing of users' homes, other programs' temporary files, devices or\n"
         "processes; no code written at run time."},
        {"PrivateTmp=yes", {}},
        {"PrivateDevices=yes", {}},
        {"ProtectProc=invisible", {}},
        {"ProcSubset=pid", {}},
        {"MemoryDenyWriteExecute=yes", {}},
        {"RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX",
         "Its port, SMTP and ODBC over IP; the journal, NSS and PAM (sssd, winbind) over\n"
         "local sockets."},
        {"UMask=0022",
         "The text file is read by whatever shows it; the store is created 0600 regardless."},
    };
    AddCommonSandbox(program.sandbox);
    return program;
}

// before_install is only stored here; the install routine runs it. The client sets no watchdog and
// no file limit, so its unit gets neither WatchdogSec nor LimitNOFILE.
ServiceProgram ClientServiceProgram(std::function<void()> before_install) {
    ServiceProgram program;
    program.unit_name = std::string(kClientUnitName);
    program.service_name = std::string(kClientServiceName);
    program.documentation = "man:vorna(8)";
    program.description = "VORNA emergency alert workstation agent";
    program.after = {"systemd-logind.service"};
    program.before_install = std::move(before_install);
    // KillMode and UMask appear in this list like the restrictions, because every entry is written
    // unchanged into [Service].
    program.sandbox = {
        {"User=root",
         "Alerts are shown in every user's session by display processes started\n"
         "as that session's user."},
        {"KillMode=process",
         "A restart (after a crash, or on upgrade) must not take alerts off the screen:\n"
         "only the agent itself is stopped; its display processes stay, and the next\n"
         "agent finds them for a clear command."},
        {"StateDirectory=vorna", "The settings store with the identity and the server's address."},
        {"StateDirectoryMode=0700", {}},
        {"CapabilityBoundingSet=CAP_SETUID CAP_SETGID CAP_SYS_PTRACE CAP_DAC_READ_SEARCH "
         "CAP_KILL",
         "SETUID/SETGID: take the session user's identity; SYS_PTRACE and DAC_READ_SEARCH:\n"
         "read the session's display environment from /proc/PID/environ (the user's, mode\n"
         "0400); KILL: end the display processes on a clear command."},
        {"ConfigurationDirectory=vorna",
         "The machine's server, port and identity for consoles run by other users\n"
         "(/etc/vorna/client.conf, nothing secret); writable despite ProtectSystem."},
        {"ReadWritePaths=/etc/vorna", {}},
        {"ProtectSystem=full",
         "The display processes inherit this sandbox, so it leaves open what a desktop\n"
         "program needs: /tmp and the X11 sockets, JIT in graphics and media libraries,\n"
         "the process table."},
        {"ProtectHome=read-only",
         "They read their user's X authority, fonts and settings, and reach the session\n"
         "bus and sound server under /run/user."},
        {"DevicePolicy=closed",
         "Of the devices, sound and graphics only, for sound and displays without a server."},
        {"DeviceAllow=char-alsa rw", {}},
        {"DeviceAllow=char-drm rw", {}},
        {"UMask=0077", "What they create is their user's alone."},
        {"RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK",
         "The server over IP; X11, D-Bus and sound over local sockets; device notices\n"
         "over netlink."},
    };
    AddCommonSandbox(program.sandbox);
    return program;
}

namespace {

// Each line of the comment becomes one "# " line. Example: "a\nb" writes "# a\n# b\n". A trailing
// newline adds no extra line, an empty middle line gives a bare "# ", and an empty comment writes
// nothing.
void WriteComment(std::string& text, const std::string& comment) {
    std::size_t start = 0;
    while (start < comment.size()) {
        std::size_t end = comment.find('\n', start);
        if (end == std::string::npos) {
            end = comment.size();
        }
        text += "# " + comment.substr(start, end - start) + "\n";
        start = end + 1;
    }
}

}  // namespace

// The executable is checked first, so a refused path returns nullopt before any text is built. The
// sections then follow in a fixed order: header comments, [Unit], [Service], [Install].
std::optional<std::string> ServiceUnitText(const ServiceProgram& program,
                                           const std::filesystem::path& executable) {
    auto exec = ExecStartWord(executable.string());
    if (!exec) {
        return std::nullopt;
    }
    std::string text;
    // The description header is made only of comment lines, so systemd reads nothing from it.
    text += "# " + std::string(kMakerName) + " - " + std::string(kProductName) + "\n";
    text += "#\n";
    text += "# " + std::string(kServiceDescriptionLine) + "\n";
    text += "#\n";
    text +=
        "# Product information and updates are on the " + std::string(kMakerName) + " web site.\n";
    text += "\n";
    text += "[Unit]\n";
    // An empty description falls back to service_name.
    text += "Description=" +
            (program.description.empty() ? program.service_name : program.description) + "\n";
    if (!program.documentation.empty()) {
        text += "Documentation=" + program.documentation + "\n";
    }
    text += "Wants=network-online.target\n";
    // The network target always comes first and program.after only adds to it. For the client the
    // line reads After=network-online.target systemd-logind.service.
    text += "After=network-online.target";
    for (const auto& unit : program.after) {
        text += " " + unit;
    }
    text += "\n";
    // An alert service gives up on nothing: it keeps restarting however often it fails.
    text += "StartLimitIntervalSec=0\n";
    text += "\n";
    text += "[Service]\n";
    // With Type=notify, systemd counts the service as started only once the service itself reports
    // that it is ready.
    text += "Type=notify\n";
    text += "ExecStart=" + *exec + "\n";
    // Because of StartLimitIntervalSec=0 above, restarting every 5 seconds never runs into the
    // start-rate limit.
    text += "Restart=always\n";
    text += "RestartSec=5\n";
    // This is written only when a watchdog time is set. The server's 30 gives WatchdogSec=30; the
    // client gets no watchdog line.
    if (program.watchdog_seconds) {
        WriteComment(text,
                     "The loop pings every few seconds; a loop stalled this long is "
                     "restarted.");
        text += "WatchdogSec=" + std::to_string(*program.watchdog_seconds) + "\n";
    }
    if (program.limit_nofile) {
        // For the server this line is LimitNOFILE=70000.
        text += "LimitNOFILE=" + std::to_string(*program.limit_nofile) + "\n";
    }
    // A setting with a reason gets a blank line and then its comment lines above it. A setting
    // without one follows directly, so it reads as part of the group above.
    for (const auto& setting : program.sandbox) {
        if (!setting.why.empty()) {
            text += "\n";
            WriteComment(text, setting.why);
        }
        text += setting.line + "\n";
    }
    text += "\n";
    // Enabling the unit hooks it to multi-user.target, so it is started at boot.
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

}  // namespace vorna
