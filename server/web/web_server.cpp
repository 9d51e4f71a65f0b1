/*
 * Runs the HTTP endpoint on the shared io_context: Start's handler turns each parsed request into
 * a WebRequest for WebApi::Handle, whose callback replies through Impl::Answer. A response marked
 * as an event stream becomes a chunked reply kept open in Impl's list; AlertChanged gathers alert
 * ids for half a second, then writes WebApi::EventFor of each to every open stream, while a second
 * timer pings them. Each asynchronous callback checks a weak copy of Impl::alive, so one firing
 * after the Impl is gone does nothing.
 */
#include "server/web/web_server.hpp"

// RESTinio still uses Asio calls that ASIO_NO_DEPRECATED removes; this file alone is
// built without that switch (see server/CMakeLists.txt).
#include <restinio/all.hpp>

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <list>
#include <set>
#include <vector>

#include "common/ascii_case.hpp"

namespace vorna::server::web {

namespace {

// The connection-count limiter is what makes max_parallel_connections in Start take effect.
struct Traits : public restinio::traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t> {
    static constexpr bool use_connection_count_limiter = true;
};
using HttpServer = restinio::http_server_t<Traits>;
using Stream = restinio::response_builder_t<restinio::chunked_output_t>;

// Changes are gathered for this long before one write, so a stream gets at most two batches a
// second.
constexpr auto kStreamPeriod = std::chrono::milliseconds(500);
// A comment line this often keeps proxies from closing a quiet stream and finds peers
// that went away, so their slot is freed.
constexpr auto kStreamPing = std::chrono::seconds(15);

// Any status not listed falls back on its class: 500 and above read as Service Unavailable,
// anything else as Error, so 409 gives Error.
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        default:
            return status >= 500 ? "Service Unavailable" : "Error";
    }
}

}  // namespace

struct WebServer::Impl {
    Impl(asio::io_context& io, WebApi& api, const Trace& trace, WebServerOptions options)
        : io(io), api(api), trace(trace), options(std::move(options)), timer(io), ping(io) {}

    // The response's own content type is set before its extra headers, and the body is moved out,
    // so response is spent afterwards.
    void Answer(const restinio::request_handle_t& request, WebResponse response) {
        if (response.event_stream) {
            OpenStream(request, response);
            return;
        }
        auto builder = request->create_response(restinio::http_status_line_t(
            restinio::http_status_code_t(static_cast<std::uint16_t>(response.status)),
            Reason(response.status)));
        builder.append_header(restinio::http_field::content_type, response.content_type);
        for (auto& [name, value] : response.headers) {
            builder.append_header(name, value);
        }
        builder.set_body(std::move(response.body));
        builder.done();
    }

    // Past max_streams (32 by default) the caller gets a plain 503 error reply instead of a
    // stream.
    void OpenStream(const restinio::request_handle_t& request, const WebResponse& response) {
        if (streams.size() >= options.max_streams) {
            Answer(request, JsonError(503, "too many event streams are open"));
            return;
        }
        auto builder = request->create_response<restinio::chunked_output_t>();
        builder.append_header(restinio::http_field::content_type, response.content_type);
        for (const auto& [name, value] : response.headers) {
            builder.append_header(name, value);
        }
        // A line starting with a colon is a comment in the event-stream format, so clients ignore
        // it; it gets the headers and a first chunk out at once.
        builder.append_chunk(std::string(": open\n\n"));
        streams.push_back(std::make_shared<Stream>(std::move(builder)));
        Flush(streams.back());
        if (!ping_armed) {
            Ping();
        }
    }

    void Ping() {
        // ping_armed tracks whether a wait is pending; it turns false once no stream is left, and
        // OpenStream uses that to restart the chain.
        ping_armed = !streams.empty();
        if (!ping_armed) {
            return;
        }
        ping.expires_after(kStreamPing);
        ping.async_wait([this, alive = std::weak_ptr<bool>(alive)](const asio::error_code& error) {
            if (error || alive.expired()) {
                return;
            }
            for (const auto& stream :
                 std::vector<std::shared_ptr<Stream>>(streams.begin(), streams.end())) {
                stream->append_chunk(std::string(": ping\n\n"));
                Flush(stream);
            }
            Ping();
        });
    }

    void Flush(const std::shared_ptr<Stream>& stream) {
        stream->flush([this, weak = std::weak_ptr<Stream>(stream)](const asio::error_code& error) {
            // The peer went: its stream goes with it (once, however many writes failed).
            if (auto gone = weak.lock(); error && gone) {
                streams.remove(gone);
            }
        });
    }

    void Changed(const std::string& id) {
        // With no stream open the change is not kept at all; a stream opened later does not hear
        // of it.
        if (streams.empty()) {
            return;
        }
        // The set merges repeats and keeps ids sorted: changes to B, A, B within one window write
        // EventFor(A) then EventFor(B), once each.
        pending.insert(id);
        // Later changes join the armed window without pushing it back, so a steady flow of changes
        // is still written every 500 ms.
        if (timer_armed) {
            return;
        }
        timer_armed = true;
        timer.expires_after(kStreamPeriod);
        timer.async_wait([this, alive = std::weak_ptr<bool>(alive)](const asio::error_code& error) {
            if (error || alive.expired()) {
                return;
            }
            timer_armed = false;
            std::string events;
            for (const auto& id : pending) {
                events += api.EventFor(id);
            }
            pending.clear();
            for (const auto& stream :
                 std::vector<std::shared_ptr<Stream>>(streams.begin(), streams.end())) {
                stream->append_chunk(std::string(events));
                Flush(stream);
            }
        });
    }

    asio::io_context& io;
    WebApi& api;
    const Trace& trace;
    WebServerOptions options;
    std::unique_ptr<HttpServer> server;
    std::list<std::shared_ptr<Stream>> streams;
    std::set<std::string> pending;
    asio::steady_timer timer;
    bool timer_armed = false;
    asio::steady_timer ping;
    bool ping_armed = false;
    // Owned only here; callbacks hold weak copies and treat an expired one as the Impl being
    // destroyed.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

WebServer::WebServer(asio::io_context& io, WebApi& api, const Trace& trace,
                     WebServerOptions options)
    : impl_(std::make_unique<Impl>(io, api, trace, std::move(options))) {}

WebServer::~WebServer() {
    Stop();
}

std::optional<std::string> WebServer::Start() {
    Impl& impl = *impl_;
    // The handler keeps a reference to the Impl plus the weak alive token; once the Impl is gone
    // it rejects requests rather than touch it.
    auto handler = [&impl, alive = std::weak_ptr<bool>(impl.alive)](
                       const restinio::request_handle_t& request) {
        if (alive.expired()) {
            return restinio::request_rejected();
        }
        WebRequest web;
        web.method = std::string(request->header().method().c_str());
        web.path = std::string(request->header().path());
        request->header().for_each_field([&web](const restinio::http_header_field_t& field) {
            // Header names are lowercased, so the API looks them up in lowercase only; a repeated
            // header keeps its last value.
            web.headers[ToLowerAscii(field.name())] = field.value();
        });
        web.body = request->body();
        web.peer = request->remote_endpoint().address().to_string();
        impl.trace(kTraceAll, "Web ", web.method, " ", web.path, " from ", web.peer, "\n");
        // Handle may answer later; the request handle is captured so the reply can still be built,
        // and it is skipped if the server was destroyed meanwhile.
        impl.api.Handle(web, [&impl, request, alive](WebResponse response) {
            if (!alive.expired()) {
                impl.Answer(request, std::move(response));
            }
        });
        return restinio::request_accepted();
    };
    // Filled by the post-bind hook with the port really bound, which differs from options.port
    // when that is 0 and the system picks one.
    std::uint16_t bound = 0;
    // One request per connection at a time, 30-second limits on reading, writing and handling, and
    // caps on URL, header and body sizes (body up to 1 MiB) bound what one client can tie up.
    auto settings = restinio::server_settings_t<Traits>{}
                        .address(impl.options.address)
                        .port(impl.options.port)
                        .max_parallel_connections(impl.options.max_connections)
                        .max_pipelined_requests(1)
                        .read_next_http_message_timelimit(std::chrono::seconds(30))
                        .write_http_response_timelimit(std::chrono::seconds(30))
                        .handle_request_timeout(std::chrono::seconds(30))
                        .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}
                                                      .max_url_size(4096)
                                                      .max_field_name_size(256)
                                                      .max_field_value_size(8192)
                                                      .max_field_count(64)
                                                      .max_body_size(1024 * 1024))
                        .acceptor_post_bind_hook([&bound](asio::ip::tcp::acceptor& acceptor) {
                            bound = acceptor.local_endpoint().port();
                        })
                        .request_handler(std::move(handler));
    try {
        impl.server = std::make_unique<HttpServer>(restinio::external_io_context(impl.io),
                                                   std::move(settings));
        // open_sync binds before returning, so a busy port shows up as an exception caught here,
        // and its message becomes the failure reason.
        impl.server->open_sync();
    } catch (const std::exception& error) {
        impl.server.reset();
        return std::string(error.what());
    }
    port_ = bound;
    return std::nullopt;
}

// May run twice, directly and from the destructor: the server is reset after closing, so a second
// call skips it.
void WebServer::Stop() {
    if (impl_->server) {
        try {
            impl_->server->close_sync();
        } catch (const std::exception&) {
            // Closing a listening socket that is already gone is no failure.
        }
        impl_->server.reset();
    }
    // Dropping the streams releases their chunked responses; cancelling the timers makes pending
    // waits complete with an error, which their callbacks ignore.
    impl_->streams.clear();
    impl_->timer.cancel();
    impl_->ping.cancel();
}

void WebServer::AlertChanged(const std::string& id) {
    impl_->Changed(id);
}

}  // namespace vorna::server::web
