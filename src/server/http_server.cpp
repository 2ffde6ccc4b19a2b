// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/http_server.hpp"

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "server/address_group.hpp"
#include "server/text.hpp"

namespace zemvo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::string address, const HttpLimits& limits, Service& service,
               Metrics& metrics, const RequestLog& log, asio::thread_pool& writers,
               ConnectionTable& table, UploadBudget& uploads)
        : writers_(writers),
          stream_(std::move(socket)),
          limits_(limits),
          service_(service),
          metrics_(metrics),
          log_(log),
          table_(table),
          uploads_(uploads),
          address_(std::move(address)),
          client_(address_) {}

    ~Connection() {
        release_upload();
        table_.release(id_);
    }

    asio::any_io_executor executor() { return stream_.get_executor(); }

    // Over the caps: closed before any byte is read, and counted out of nothing.
    void refuse() {
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().close(ignored);
    }

    void start(std::uint64_t id) {
        id_ = id;
        read();
    }

    // Taken by the table to make room for a new connection, as it waited for a request. Should
    // one have come in the meantime, it is answered first: a request is never cut off for room.
    void take() {
        ++metrics_.connections_taken;
        taken_ = true;
        if (waiting_) {
            close();
        }
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
        parser_->body_limit(limits_.max_body_bytes);
        // One deadline for the whole request, header and body: a client that trickles its
        // bytes is cut off however it spaces them. A kept-alive connection waits for its next
        // request no longer than the idle time.
        stream_.expires_after(first_ ? limits_.request_time : limits_.idle_time);
        first_ = false;
        waiting_ = true;
        table_.waiting(id_);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    self->on_header(error);
                                });
    }

    // The header is in: the body is read only when its bytes fit the upload budget, so that a
    // crowd of uploads is refused before it is held.
    void on_header(beast::error_code error) {
        waiting_ = false;
        table_.busy(id_);
        if (error) {
            on_read(error);
            return;
        }
        auto& message = parser_->get();
        client_ = address_;
        if (!limits_.trusted_proxy.empty() && address_ == limits_.trusted_proxy) {
            beast::error_code bad;
            const auto named = asio::ip::make_address(std::string(message["X-Real-IP"]), bad);
            if (!bad) {
                client_ = named.to_string();
            }
        }
        std::size_t bytes = 0;
        if (const auto length = parser_->content_length()) {
            bytes = static_cast<std::size_t>(*length);
        } else if (parser_->chunked()) {
            bytes = limits_.max_body_bytes;  // unknown: as much as a body may be
        }
        if (bytes > 0) {
            const std::string group = address_group(client_);
            if (!uploads_.reserve(group, bytes)) {
                started_ = std::chrono::steady_clock::now();
                ++metrics_.uploads_refused;
                const int wait = static_cast<int>(std::max<std::int64_t>(
                    1, std::chrono::ceil<std::chrono::seconds>(limits_.request_time).count()));
                Response response =
                    error_response(503, "zemvo-server: too many uploads in flight; try again in " +
                                            std::to_string(wait) + " s");
                response.headers.emplace_back("Retry-After", std::to_string(wait));
                send(std::move(response), std::string(message.method_string()),
                     std::string(message.target()), false);
                return;
            }
            upload_group_ = group;
            upload_bytes_ = bytes;
        }
        if (beast::iequals(message[http::field::expect], "100-continue")) {
            // The client waits to be told the body is wanted before it sends it.
            auto go_on =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(
                stream_, *go_on,
                [self = shared_from_this(), go_on](beast::error_code failed, std::size_t) {
                    if (failed) {
                        self->close();
                        return;
                    }
                    self->read_body();
                });
            return;
        }
        read_body();
    }

    void read_body() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->on_read(error);
                         });
    }

    void release_upload() {
        if (upload_bytes_ > 0) {
            uploads_.release(upload_group_, upload_bytes_);
            upload_bytes_ = 0;
        }
    }

    void on_read(beast::error_code error) {
        started_ = std::chrono::steady_clock::now();
        if (closed_ || error == asio::error::operation_aborted) {
            close();
            return;
        }
        if (error == http::error::end_of_stream || error == asio::error::eof ||
            error == asio::error::connection_reset) {
            close();
            return;
        }
        if (error == beast::error::timeout) {
            log_line("-", "-", 408, 0, "cut off: the request took too long");
            return;  // the stream is closed already
        }
        if (error) {
            int status = 400;
            std::string message = "a malformed request: " + error.message();
            if (error == http::error::header_limit) {
                status = 431;
                message = "the request's header is over " +
                          std::to_string(limits_.max_header_bytes) + " bytes";
            } else if (error == http::error::body_limit) {
                status = 413;
                message =
                    "the body is over " + std::to_string(limits_.max_body_bytes >> 20) + " MiB";
            }
            Response response = error_response(status, "zemvo-server: " + message);
            send(std::move(response), "-", "-", false);
            return;
        }
        auto& message = parser_->get();
        Request request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.address = client_;
        bool headers_ok = is_utf8(request.target) && request.target.find_first_of(std::string_view(
                                                         "\0", 1)) == std::string::npos;
        for (const auto& field : message) {
            std::string value(field.value());
            headers_ok = headers_ok && is_utf8(value);
            request.headers.emplace_back(std::string(field.name_string()), std::move(value));
        }
        request.body = std::move(message.body());
        const bool keep = message.keep_alive();
        Response response;
        if (!headers_ok) {
            response = error_response(400, "zemvo-server: a header that is not UTF-8 text");
        } else if (request.target.empty() || request.target[0] != '/') {
            response = error_response(400, "zemvo-server: the target is no path");
        } else if (request.method == "POST") {
            // A submission waits for the database's writer and its sync to the disk: it is
            // answered on a pool of its own, so that the threads reading the table never
            // queue behind a burst of submissions.
            asio::post(writers_, [self = shared_from_this(), request = std::move(request), keep] {
                Response answer = self->service_.handle(request);
                asio::post(self->stream_.get_executor(),
                           [self, answer = std::move(answer), method = request.method,
                            target = request.target, keep]() mutable {
                               self->send(std::move(answer), method, target, keep);
                           });
            });
            return;
        } else {
            response = service_.handle(request);
        }
        if (request.method == "HEAD") {
            head_ = true;
        }
        send(std::move(response), request.method, request.target, keep && headers_ok);
    }

    void send(Response response, const std::string& method, const std::string& target, bool keep) {
        // The service is done with the body.
        release_upload();
        auto answer = std::make_shared<http::response<http::string_body>>();
        answer->version(11);
        answer->result(static_cast<http::status>(response.status));
        answer->set(http::field::server, "zemvo-server");
        answer->set(http::field::content_type, response.content_type);
        for (const auto& [key, value] : response.headers) {
            answer->set(key, value);
        }
        const std::size_t bytes = response.body.size();
        answer->body() = std::move(response.body);
        answer->keep_alive(keep);
        answer->prepare_payload();
        if (head_) {
            answer->body().clear();
            answer->content_length(bytes);
        }
        head_ = false;
        stream_.expires_after(limits_.request_time);
        log_line(method, target, response.status, bytes, "");
        http::async_write(
            stream_, *answer,
            [self = shared_from_this(), answer, keep](beast::error_code error, std::size_t) {
                if (error) {
                    self->close();
                    return;
                }
                if (!keep || self->taken_) {
                    self->finish();
                    return;
                }
                self->read();
            });
    }

    // The answer is out and the connection ends. What the client still sends (a body refused
    // before its end) is read and dropped for a moment, so that the client gets the answer:
    // closing with bytes unread would reset the connection and throw the answer away.
    void finish() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // As long as a whole request may take: a refused client is given no more, and no less.
        stream_.expires_after(limits_.request_time);
        waiting_ = true;
        table_.waiting(id_);
        drain();
    }

    void drain() {
        if (!drained_) {
            drained_ = std::make_unique<std::array<char, 4096>>();
        }
        stream_.async_read_some(asio::buffer(*drained_),
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    if (error) {
                                        self->close();
                                        return;
                                    }
                                    self->drain();
                                });
    }

    // Called once for each request that is answered or times out. For an answer it runs before the
    // write starts, so a line does not show that the client received it, and for HEAD the byte
    // count is that of the body left out.
    void log_line(const std::string& method, const std::string& target, int status,
                  std::size_t bytes, const std::string& note) {
        ++metrics_.requests;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (method != "-") {
            metrics_.request_seconds.observe(seconds);
        }
        std::ostringstream line;
        // The classic locale keeps a global locale from putting separators into the figures.
        line.imbue(std::locale::classic());
        line.setf(std::ios::fixed);
        line.precision(2);
        line << "zemvo-server: " << address_ << " \"" << log_safe(method, 16) << ' '
             << log_safe(target) << "\" " << status << ' ' << bytes << " B " << seconds * 1000.0
             << " ms";
        if (!note.empty()) {
            line << ' ' << note;
        }
        // Connections on different strands may call this at the same time, so the callback has to
        // do its own locking.
        log_(line.str());
    }

    void close() {
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
    }

    asio::thread_pool& writers_;
    beast::tcp_stream stream_;
    const HttpLimits& limits_;
    Service& service_;
    Metrics& metrics_;
    const RequestLog& log_;
    ConnectionTable& table_;
    UploadBudget& uploads_;
    std::uint64_t id_ = 0;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string address_;  // the connection's own
    std::string client_;   // the client's: X-Real-IP from a trusted proxy
    std::string upload_group_;
    std::size_t upload_bytes_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool first_ = true;
    bool head_ = false;
    bool closed_ = false;
    bool waiting_ = true;  // for a request (or draining): the table may take it
    bool taken_ = false;   // its place given to another: it ends after this answer
    // What a refused client still sends is read here and dropped: small, and only then.
    std::unique_ptr<std::array<char, 4096>> drained_;
};

}  // namespace

struct HttpServer::State {
    State(const HttpLimits& l, Service& s, Metrics& m, RequestLog g)
        : limits(l),
          service(s),
          metrics(m),
          log(std::move(g)),
          table(l.requests, l.live, l.trusted_proxy.empty() ? "" : address_group(l.trusted_proxy)),
          uploads(l.uploads),
          acceptor(context),
          pause(context) {}
    HttpLimits limits;
    Service& service;
    Metrics& metrics;
    RequestLog log;
    ConnectionTable table;
    UploadBudget uploads;
    asio::io_context context;
    asio::thread_pool writers{4};
    tcp::acceptor acceptor;
    asio::steady_timer pause;
    bool out_of_descriptors = false;

    void accept() {
        acceptor.async_accept(asio::make_strand(context),
                              [this](beast::error_code error, tcp::socket socket) {
                                  on_accept(error, std::move(socket));
                              });
    }

    void on_accept(beast::error_code error, tcp::socket socket) {
        if (!acceptor.is_open()) {
            return;
        }
        if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
            error == asio::error::no_memory || error.value() == ENFILE) {
            // The connection stays in the listen queue and the acceptor stays ready: trying
            // again at once would only spin. A moment later the idle ones may have gone.
            if (!out_of_descriptors) {
                log("zemvo-server: cannot accept a connection: " + error.message() +
                    "; trying again every 100 ms");
            }
            out_of_descriptors = true;
            pause.expires_after(std::chrono::milliseconds(100));
            pause.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        out_of_descriptors = false;
        if (!error) {
            admit(std::move(socket));
        }
        accept();
    }

    void admit(tcp::socket socket) {
        beast::error_code error;
        const auto remote = socket.remote_endpoint(error);
        if (error) {
            return;  // gone already
        }
        const std::string address = remote.address().to_string();
        auto connection = std::make_shared<Connection>(std::move(socket), address, limits, service,
                                                       metrics, log, writers, table, uploads);
        std::weak_ptr<Connection> weak = connection;
        const auto id = table.admit(address_group(address), [weak] {
            if (auto taken = weak.lock()) {
                // On the connection's own strand, as every other step of it.
                asio::post(taken->executor(), [taken] { taken->take(); });
            }
        });
        if (!id) {
            // Closed at once: no descriptor is held for a client over its cap.
            ++metrics.connections_refused;
            connection->refuse();
            return;
        }
        connection->start(*id);
    }
};

// Only numeric addresses are taken; a host name throws. Since the socket already listens when this
// returns, port() can be asked and clients can queue before run() is called.
HttpServer::HttpServer(const std::string& address, unsigned short port, const HttpLimits& limits,
                       Service& service, Metrics& metrics, RequestLog log)
    : state_(std::make_unique<State>(limits, service, metrics, std::move(log))) {
    beast::error_code error;
    const auto ip = asio::ip::make_address(address, error);
    if (error) {
        throw std::runtime_error("--listen: \"" + address + "\" is no IP address");
    }
    const tcp::endpoint endpoint(ip, port);
    auto& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        throw std::runtime_error("--listen: cannot listen on " + address + ":" +
                                 std::to_string(port) + ": " + error.message());
    }
}

// Defined here because unique_ptr needs the complete State to delete it.
HttpServer::~HttpServer() = default;

// Asks the socket, so a server created with port 0 reports the port the system chose. Throws once
// the acceptor is closed.
unsigned short HttpServer::port() const { return state_->acceptor.local_endpoint().port(); }

// The accept has to be started first: a context without work would let run() return at once. The
// calling thread is one of the pool, so 4 threads means three new ones, and 1 or less runs on the
// caller alone.
void HttpServer::run(int threads) {
    state_->accept();
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) {
        pool.emplace_back([this] { state_->context.run(); });
    }
    state_->context.run();
    for (auto& thread : pool) {
        thread.join();
    }
}

// May be called from any thread, as the closing itself is posted to the context. It does not wait
// for open connections: stopping the context makes every run() return after its current handler,
// and answers still being written are dropped. Called before run(), it takes effect as soon as
// run() starts.
void HttpServer::stop() {
    asio::post(state_->context, [this] {
        beast::error_code ignored;
        state_->acceptor.close(ignored);
        state_->context.stop();
    });
}

}  // namespace zemvo::server
