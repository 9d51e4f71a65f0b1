// Who the server is to its peers: an ECDSA P-256 key and a self-signed certificate over
// it, created at first start beside the settings store (key readable by its owner only)
// or read from files the administrator names. Peers pin the key's fingerprint.
//
// The TLS context every listener of the server uses (the protocol port, and any other
// service that must prove the same identity) comes from here.
#pragma once

#include "protocol/tls_identity.hpp"

#include <asio/ssl/context.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace vorna::server::secure {

struct IdentityFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
    // Create both when neither exists (the default files); named files must exist.
    bool create_when_missing = true;
};

// server.crt and server.key in the store's folder, unless the settings name files.
IdentityFiles ChooseIdentityFiles(const std::filesystem::path& store_path,
                                  const std::string& certificate_setting,
                                  const std::string& key_setting);

class IdentityError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ServerIdentity {
  public:
    // Reads the files, or creates them when allowed and both are missing; throws
    // IdentityError naming the file and the reason.
    static ServerIdentity LoadOrCreate(const IdentityFiles& files);

    // "SHA256:" and 64 hex digits: what clients pin and what the configurator shows.
    const std::string& Fingerprint() const { return fingerprint_; }
    const IdentityFiles& Files() const { return files_; }
    bool Created() const { return created_; }

    // A server context with this identity: TLS 1.2 or newer, idle connections keep no
    // record buffers, sessions resumable, a client certificate asked for but optional
    // (enrolled agents present theirs).
    std::shared_ptr<asio::ssl::context> MakeServerContext() const;

  private:
    ServerIdentity() = default;

    IdentityFiles files_;
    // Keys of the session tickets, kept beside the key so that sessions survive a restart.
    std::string ticket_keys_;
    std::shared_ptr<X509> certificate_;
    std::shared_ptr<EVP_PKEY> key_;
    std::string fingerprint_;
    bool created_ = false;
};

}  // namespace vorna::server::secure
