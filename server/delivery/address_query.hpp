// Reading the e-mail recipients from a table of an ODBC data source.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::server {

// An open connection to a data source, with a statement ready for a query; everything
// is freed (and disconnected) with the object.
class OdbcSession {
  public:
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // nullptr when the driver manager refused (no such data source, wrong account, the
    // database unreachable); `diagnostic` then holds the driver's text.
    static std::unique_ptr<OdbcSession> Connect(const std::string& dsn, const std::string& user,
                                                const std::string& password,
                                                std::string& diagnostic);

    void* StatementHandle() const { return statement_; }
    // The driver's text for the last failure on the statement.
    std::string StatementDiagnostic() const;

  private:
    OdbcSession() = default;
    void* environment_ = nullptr;
    void* connection_ = nullptr;
    void* statement_ = nullptr;
    bool connected_ = false;
};

// Widest address used; a longer one would be mailed cut off, so it is skipped.
inline constexpr std::size_t kMailAddressWidth = 254;

// "SELECT address, type FROM <TableName>" for the database types "MySQL" and "MS SQL";
// empty for any other type (the query then fails).
std::string BuildAddressQuery(std::string_view database_type, std::string_view table_name);

// Runs the query and hands the first column of each row to `on_address` (rows whose
// address is NULL or longer than kMailAddressWidth are counted but not handed on). The number
// of rows, or nullopt when the query failed (an empty query always fails).
std::optional<int> QueryAddresses(OdbcSession& session, std::string_view query,
                                  const std::function<void(const std::string&)>& on_address,
                                  std::string& diagnostic);

}  // namespace vorna::server
