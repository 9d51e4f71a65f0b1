/*
 * Runs one e-mail broadcast, or its test: builds the address query for the configured database
 * type and table, opens an ODBC session and lets QueryAddresses call back with each address, which
 * a broadcast run mails. The returned EmailRunResult records how far the run got. A failed
 * connection or query shows its fixed notice and returns early; a test run mails nothing and shows
 * the row count.
 */
#include "server/delivery/email_broadcast.hpp"

#include "server/delivery/address_query.hpp"
#include "server/delivery/alert_mail.hpp"

namespace vorna::server {
namespace {

const platform::Notice kConnectionFailed{
    "ODBC Error", "Connection to database server failed.  Check your settings and try again.",
    platform::NoticeIcon::Error};
const platform::Notice kQueryFailed{
    "ODBC Error",
    "Connection to DSN was successful; however, the query made to the DSN failed.  \r\nCheck "
    "your table name setting and try again.",
    platform::NoticeIcon::Error};

}  // namespace

EmailRunResult EmailBroadcastThread(DeliveryMode mode, const std::string& alert_body,
                                    const vorna::DatabaseSettings& database,
                                    const vorna::SmtpSettings& smtp, platform::Notifier& notifier,
                                    const Trace& trace, std::chrono::milliseconds mail_step_limit,
                                    std::stop_token stop) {
    EmailRunResult run;
    // A stop requested before the run skips even the database connection, so every flag stays
    // false and both counts stay zero.
    if (stop.stop_requested()) {
        trace(kTraceBasic, "Stopping: no e-mail broadcast\n");
        return run;
    }
    trace(kTraceBasic, "Preparing SQL query...  ");
    const std::string query = BuildAddressQuery(database.database_type, database.table_name);
    trace(kTraceBasic, "Executing Query: ", query, "\n\n");

    std::string diagnostic;
    auto session =
        OdbcSession::Connect(database.dsn, database.username, database.password, diagnostic);
    if (!session) {
        trace(kTraceBasic, "ODBC connection to \"", database.dsn, "\" failed: ", diagnostic, "\n");
        notifier.Show(kConnectionFailed);
        return run;
    }
    run.connected = true;

    const auto rows = QueryAddresses(
        *session, query,
        [&](const std::string& address) {
            // Test runs only count rows. After a stop request, the callback returns at once for
            // the remaining addresses.
            if (mode == DeliveryMode::Test || stop.stop_requested()) {
                return;
            }
            // Only the broadcast mode reaches this call. Only messages the mail server accepted
            // add to `sent`.
            if (SendAlertMail(DeliveryMode::Broadcast, address, smtp, alert_body, notifier, trace,
                              mail_step_limit, stop) == MailResult::Sent) {
                ++run.sent;
            }
        },
        diagnostic);
    // A failed query leaves `connected` true and `queried` false. `sent` keeps whatever was mailed
    // before the failure.
    if (!rows) {
        trace(kTraceBasic, "Query failed: ", diagnostic, "\n");
        notifier.Show(kQueryFailed);
        return run;
    }
    run.queried = true;
    run.rows = *rows;
    const std::string result = std::to_string(run.rows) + " records were found in table \"" +
                               database.table_name + "\" of database \"" + database.dsn + "\"";
    trace(kTraceBasic, "Result: ", result, "\n\n");
    // In broadcast mode the row count is only traced.
    if (mode == DeliveryMode::Test) {
        notifier.Show({"Database Information", result, platform::NoticeIcon::Information});
    }
    return run;
}

}  // namespace vorna::server
