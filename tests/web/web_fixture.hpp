// A real vornaserver with its web endpoint on, simulated agents that speak the real
// protocol, and a curl client: what the API and console tests work against.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test::web {

using namespace std::chrono_literals;

// The result of one HttpClient::Request: the HTTP status (or -1 when curl itself failed), the
// body, and the response headers with one value per name.
struct HttpAnswer {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
};

// One request per call, like curl on the command line.
class HttpClient {
  public:
    explicit HttpClient(std::uint16_t port) : base_("http://127.0.0.1:" + std::to_string(port)) {}

    // Builds a fresh curl handle for each call, sends `method` verbatim with the given header
    // lines and optional body, and collects the response through the Write and Header callbacks.
    // The handle and header list are freed before returning, also when the transfer failed.
    HttpAnswer Request(const std::string& method, const std::string& path,
                       const std::vector<std::string>& headers = {},
                       const std::optional<std::string>& body = std::nullopt) const {
        CURL* curl = curl_easy_init();
        if (!curl) {
            throw std::runtime_error("curl_easy_init failed");
        }
        HttpAnswer answer;
        const std::string url = base_ + path;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        // A 20-second cap on the whole transfer, so a hung server ends the request with status -1
        // instead of blocking the test.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        // curl_slist_append builds the list starting from nullptr; with no headers the list stays
        // null and curl sends only its defaults.
        curl_slist* list = nullptr;
        for (const auto& header : headers) {
            list = curl_slist_append(list, header.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        if (body) {
            // The body is passed by pointer with an explicit size, so it may hold NUL bytes;
            // `body` stays alive until curl_easy_perform, which reads it, has returned.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpClient::Write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpClient::Header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
        const CURLcode code = curl_easy_perform(curl);
        // Read even when perform failed; the failure branch below then overrides it.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        // A transport failure such as a refused connection or a timeout becomes status -1 with
        // curl's error text as the body, so tests can report it instead of throwing.
        if (code != CURLE_OK) {
            answer.status = -1;
            answer.body = curl_easy_strerror(code);
        }
        return answer;
    }

  private:
    // Appends each chunk of the body; returning the full byte count tells curl the chunk was
    // taken.
    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }
    // Called once per header line; the status line has no colon and is skipped. Names are
    // lower-cased, and the value loses its leading spaces and trailing CR LF. A repeated name
    // keeps its last value, e.g. "Content-Type: text/html\r\n" gives content-type mapped to
    // text/html.
    static std::size_t Header(char* data, std::size_t size, std::size_t count, void* out) {
        std::string line(data, size * count);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of("\r\n") + 1);
            (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
        }
        return size * count;
    }

    std::string base_;
};

// One workstation agent: greets, identifies, registers, and acknowledges on request.
class SimulatedAgent {
  public:
    // Connects and runs the whole handshake in the constructor, so an agent that exists is already
    // registered; any missing answer throws. The first welcome must arrive as exactly 8 bytes
    // within 5 seconds.
    SimulatedAgent(std::uint16_t port, std::string guid, std::string computer_name)
        : peer_(port), guid_(std::move(guid)), name_(std::move(computer_name)) {
        peer_.Send(protocol::kGreeting);
        if (peer_.ReceiveExactly(8, 5s) != protocol::kWelcome) {
            throw std::runtime_error("no welcome");
        }
        protocol::Registration registration;
        registration.guid = guid_;
        registration.computer_name = name_;
        registration.user_name = "user";
        peer_.Send(protocol::kClientIdentityLine);
        peer_.Send(protocol::BuildRegistration(registration));
        // Blocks of one connection are handled in order: once this greeting is answered,
        // the registration before it is known to the server.
        peer_.Send(protocol::kGreeting);
        if (peer_.Receive(5s, protocol::kWelcome).find(protocol::kWelcome) == std::string::npos) {
            throw std::runtime_error("registration not answered");
        }
    }

    // The next wrapped alert's whole text, or empty after `wait`.
    std::string NextMessage(std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (true) {
            // Splits complete blocks off the buffer at each "</VORNA>", which is 8 characters,
            // hence the +8. A block without a <MessageID> element is dropped, and the loop looks
            // at the next one.
            if (auto close = pending_.find("</VORNA>"); close != std::string::npos) {
                std::string message = pending_.substr(0, close + 8);
                pending_.erase(0, close + 8);
                if (message.find("<MessageID>") != std::string::npos) {
                    return message;
                }
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) {
                return {};
            }
            // Reads in slices of at most 200 ms, ending early at a closing tag, so the deadline is
            // checked often; bytes after a complete block stay in pending_ for the next call.
            pending_ +=
                peer_.Receive(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::min<std::chrono::steady_clock::duration>(end - now, 200ms)),
                              "</VORNA>");
        }
    }

    // Sends the MessageID of a block returned by NextMessage back in an enveloped acknowledgement;
    // throws if the block has none.
    void Acknowledge(const std::string& message) {
        const auto id = protocol::ExtractValue(message, protocol::element::kMessageId);
        if (!id) {
            throw std::runtime_error("no MessageID in " + message);
        }
        peer_.Send(protocol::BuildEnvelopedAcknowledgement(*id, 1));
    }

    const std::string& Guid() const { return guid_; }
    const std::string& Name() const { return name_; }

  private:
    TestPeer peer_;
    std::string guid_;
    std::string name_;
    // Received bytes not yet returned as a message; may end in a partial block.
    std::string pending_;
};

using ZoneMembers = std::map<std::string, std::vector<std::string>>;
using CannedTexts = std::map<std::string, std::string>;

// Starts a real server on a temporary store and learns its web port; zone members and canned texts
// are written into the store before the server starts.
struct WebServerUnderTest {
    explicit WebServerUnderTest(const ZoneMembers& zones = {}, const CannedTexts& canned = {}) {
        ForegroundServerOptions options;
        options.settings["WebEnabled"] = "1";
        // Port 0 in the settings; the port actually used is taken from the server's output below.
        options.settings["WebPort"] = "0";
        {
            WriteServerSettings(folder.Path() / "store.db", options.settings);
            auto store = platform::RegistryStore::Open(folder.Path() / "store.db");
            const std::string server = "Software\\Tarvel Software\\VORNA\\Server";
            // Each zone becomes a key with a ZoneDescription of "Zone <name>" and one empty subkey
            // per member GUID; each canned text becomes a key under Messages holding its
            // MessageText.
            for (const auto& [name, members] : zones) {
                auto key = store->CreateKey(server + "\\Zones\\" + name);
                key->Write("ZoneDescription", "Zone " + name);
                for (const auto& guid : members) {
                    store->CreateKey(server + "\\Zones\\" + name + "\\" + guid);
                }
            }
            for (const auto& [name, text] : canned) {
                store->CreateKey(server + "\\Messages\\" + name)->Write("MessageText", text);
            }
        }
        server = std::make_unique<ForegroundServer>(folder.Path(), options);
        // Waits up to 10 seconds for the startup line, then parses the number after "API on port",
        // e.g. "...API on port 41873" gives web_port 41873.
        if (!server->Process().WaitForOutput("Web console and API on port", 10s)) {
            throw std::runtime_error("no web port:\n" + server->Process().Output());
        }
        std::smatch match;
        const std::string output = server->Process().Output();
        if (!std::regex_search(output, match, std::regex("API on port ([0-9]+)"))) {
            throw std::runtime_error("no web port in:\n" + output);
        }
        web_port = static_cast<std::uint16_t>(std::stoi(match[1]));
    }

    // Runs the server's token command on its store; returns what it printed.
    std::string TokenCommand(const std::vector<std::string>& args, int expected_code = 0) {
        // Runs the server program with `args` and the server's environment. Each run gets its own
        // output file, numbered by `commands`, so runs never overwrite each other.
        ChildProcess command(ProgramPath("vornaserver"), args,
                             folder.Path() / ("token-" + std::to_string(++commands) + ".txt"),
                             server->Environment());
        // An exit code other than the expected one throws with the command's output; no code at
        // all is shown as -99 by value_or.
        const auto code = command.Wait(20s);
        if (code != expected_code) {
            throw std::runtime_error("token command ended with " +
                                     std::to_string(code.value_or(-99)) + ":\n" + command.Output());
        }
        std::string out = command.Output();
        // Trailing newlines and CRs are stripped so printed text compares directly.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        return out;
    }

    HttpClient Client() const { return HttpClient(web_port); }
    std::string EventLog() const { return ReadFile(server->EventLogPath()); }

    TempDir folder;
    std::unique_ptr<ForegroundServer> server;
    std::uint16_t web_port = 0;
    // Count of TokenCommand runs, used only to name their output files.
    int commands = 0;
};

}  // namespace vorna::test::web
