/*
 * Opens an ODBC connection with one reusable statement handle and reads e-mail addresses from the
 * first column of a query's rows. Connect allocates the environment, the connection and the
 * statement in that order, and hands back a session only when all three succeed. The destructor
 * frees whatever was allocated, so each early return in Connect cleans up through the unique_ptr.
 * BuildAddressQuery makes the query text, and QueryAddresses runs it on the session's statement,
 * closing the cursor afterwards so the same statement can run again.
 */
#include "server/delivery/address_query.hpp"

#include <sql.h>
#include <sqlext.h>

#include <array>

namespace vorna::server {
namespace {

// SQL_SUCCESS_WITH_INFO counts as success here; only the column read in QueryAddresses treats it
// as a failure.
bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Joins up to four diagnostic records as "STATE message" pairs separated by "; ", stopping at the
// first record the driver cannot give. The result is empty for a null handle or when there are no
// records.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    if (handle == SQL_NULL_HANDLE) {
        return {};
    }
    std::string text;
    for (SQLSMALLINT record = 1; record <= 4; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::array<SQLCHAR, 512> message{};
        SQLSMALLINT length = 0;
        if (!Succeeded(SQLGetDiagRec(type, handle, record, state, &native, message.data(),
                                     static_cast<SQLSMALLINT>(message.size()), &length))) {
            break;
        }
        if (!text.empty()) {
            text += "; ";
        }
        text += reinterpret_cast<const char*>(state);
        text += ' ';
        text += reinterpret_cast<const char*>(message.data());
    }
    return text;
}

}  // namespace

// Frees in reverse order of allocation: statement, then disconnect, then connection, then
// environment. The disconnect runs only once SQLConnect has succeeded.
OdbcSession::~OdbcSession() {
    if (statement_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_STMT, statement_);
    }
    if (connected_) {
        SQLDisconnect(connection_);
    }
    if (connection_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    }
    if (environment_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }
}

std::unique_ptr<OdbcSession> OdbcSession::Connect(const std::string& dsn, const std::string& user,
                                                  const std::string& password,
                                                  std::string& diagnostic) {
    std::unique_ptr<OdbcSession> session(new OdbcSession);
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->environment_))) {
        diagnostic = "no ODBC environment";
        return nullptr;
    }
    // The ODBC version has to be set on the environment before a connection handle is allocated
    // from it.
    SQLSetEnvAttr(session->environment_, SQL_ATTR_ODBC_VERSION,
                  reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, session->environment_, &session->connection_))) {
        diagnostic = Diagnostic(SQL_HANDLE_ENV, session->environment_);
        return nullptr;
    }
    auto text = [](const std::string& s) {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
    };
    const SQLRETURN rc = SQLConnect(session->connection_, text(dsn), SQL_NTS, text(user), SQL_NTS,
                                    text(password), SQL_NTS);
    if (!Succeeded(rc)) {
        diagnostic = Diagnostic(SQL_HANDLE_DBC, session->connection_);
        return nullptr;
    }
    // Set before the statement allocation, so a failure there still disconnects in the destructor.
    session->connected_ = true;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, session->connection_, &session->statement_))) {
        diagnostic = Diagnostic(SQL_HANDLE_DBC, session->connection_);
        session->statement_ = nullptr;
        return nullptr;
    }
    return session;
}

std::string OdbcSession::StatementDiagnostic() const {
    return Diagnostic(SQL_HANDLE_STMT, statement_);
}

std::string BuildAddressQuery(std::string_view database_type, std::string_view table_name) {
    if (database_type != "MySQL" && database_type != "MS SQL") {
        return {};
    }
    return "SELECT address, type FROM " + std::string(table_name);
}

std::optional<int> QueryAddresses(OdbcSession& session, std::string_view query,
                                  const std::function<void(const std::string&)>& on_address,
                                  std::string& diagnostic) {
    if (query.empty()) {
        diagnostic = "no query for this database type";
        return std::nullopt;
    }
    SQLHSTMT statement = session.StatementHandle();
    std::string text(query);
    if (!Succeeded(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text.data()),
                                 static_cast<SQLINTEGER>(text.size())))) {
        diagnostic = session.StatementDiagnostic();
        return std::nullopt;
    }
    int rows = 0;
    // Ends at SQL_NO_DATA or at the first fetch error. rows is counted before the address is
    // checked, so skipped rows are included in the total.
    while (Succeeded(SQLFetch(statement))) {
        ++rows;
        // Room for kMailAddressWidth characters plus the terminator. An address of 254 characters
        // fits exactly; one of 255 is cut off, comes back with SQL_SUCCESS_WITH_INFO and is
        // skipped.
        std::array<char, kMailAddressWidth + 1> address{};
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement, 1, SQL_C_CHAR, address.data(),
                                        static_cast<SQLLEN>(address.size()), &indicator);
        // SQL_SUCCESS_WITH_INFO here means the text did not fit.
        if (rc != SQL_SUCCESS || indicator == SQL_NULL_DATA || indicator < 0 ||
            static_cast<std::size_t>(indicator) > kMailAddressWidth) {
            continue;
        }
        on_address(std::string(address.data(), static_cast<std::size_t>(indicator)));
    }
    // Closing the cursor leaves the statement ready for the next query on this session.
    SQLCloseCursor(statement);
    return rows;
}

}  // namespace vorna::server
