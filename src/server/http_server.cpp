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

#include "server/text.hpp"

namespace zemvo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Accepts sockets in HttpServer::State and turns each into a Connection, which lives as long as a
// pending handler holds its shared_ptr. A connection goes round read, on_read and send while
// keep-alive holds, and leaves by finish and drain or by close. Its completion handlers run on the
// strand its socket was accepted with, so its members need no lock. A POST is handled on the
// writers pool and comes back to the strand to be answered; other methods are handled right on the
// io_context thread.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const HttpLimits& limits, Service& service, Metrics& metrics,
               const RequestLog& log, asio::thread_pool& writers)
        : writers_(writers),
          stream_(std::move(socket)),
          limits_(limits),
          service_(service),
          metrics_(metrics),
          log_(log) {
        // The overload with an error code does not throw: a client that has already gone leaves
        // "?" as its address, and the first read then ends the connection.
        beast::error_code error;
        const auto remote = stream_.socket().remote_endpoint(error);
        address_ = error ? std::string("?") : remote.address().to_string();
    }

    void start() { read(); }

private:
    // A Beast parser takes one message only, so each request gets a new one with its limits set
    // again. buffer_ is kept across requests, because it may already hold the first bytes of the
    // next one.
    void read() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
        parser_->body_limit(limits_.max_body_bytes);
        // One deadline for the whole request, header and body: a client that trickles its
        // bytes is cut off however it spaces them. A kept-alive connection waits for its next
        // request no longer than the idle time.
        stream_.expires_after(first_ ? limits_.request_time : limits_.idle_time);
        first_ = false;
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->on_read(error);
                         });
    }

    // started_ is set once the request is in, so the logged time leaves out how long the client
    // took to send it.
    void on_read(beast::error_code error) {
        started_ = std::chrono::steady_clock::now();
        // The client hung up or reset the connection: there is nobody to answer, and nothing is
        // logged or counted.
        if (error == http::error::end_of_stream || error == asio::error::eof ||
            error == asio::error::connection_reset) {
            close();
            return;
        }
        // The 408 appears in the log only; nothing is sent. A kept-alive connection whose client
        // asks for nothing more within the idle time ends here as well.
        if (error == beast::error::timeout) {
            log_line("-", "-", 408, 0, "cut off: the request took too long");
            return;  // the stream is closed already
        }
        // The parser stopped early, so method and target are given as "-", which also keeps the
        // request out of the duration histogram. The connection cannot go on, as the rest of the
        // message may still be on its way: keep is false.
        if (error) {
            int status = 400;
            std::string message = "a malformed request: " + error.message();
            if (error == http::error::header_limit) {
                status = 431;
                message = "the request's header is over " +
                          std::to_string(limits_.max_header_bytes) + " bytes";
            } else if (error == http::error::body_limit) {
                // The shift drops the part of a MiB that the limit allows on top: the default (16
                // << 20) + 4096 is told as 16 MiB.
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
        request.address = address_;
        // The length 1 has to be given: made from the literal alone, the view would end at the NUL
        // and be empty, and find_first_of would never find anything.
        bool headers_ok = is_utf8(request.target) && request.target.find_first_of(std::string_view(
                                                         "\0", 1)) == std::string::npos;
        for (const auto& field : message) {
            std::string value(field.value());
            headers_ok = headers_ok && is_utf8(value);
            request.headers.emplace_back(std::string(field.name_string()), std::move(value));
        }
        request.body = std::move(message.body());
        // X-Real-IP counts only when the peer is the proxy itself, since any client can send that
        // header. The comparison is of text, so the setting must be spelt the way to_string()
        // writes the address. A missing or malformed header leaves the proxy's address in place.
        if (!limits_.trusted_proxy.empty() && address_ == limits_.trusted_proxy) {
            beast::error_code bad;
            const auto client = asio::ip::make_address(std::string(message["X-Real-IP"]), bad);
            if (!bad) {
                request.address = client.to_string();
            }
        }
        const bool keep = message.keep_alive();
        Response response;
        // These checks come before the POST branch, so a request refused here never takes up a
        // writer thread.
        if (!headers_ok) {
            response = error_response(400, "zemvo-server: a header that is not UTF-8 text");
        } else if (request.target.empty() || request.target[0] != '/') {
            response = error_response(400, "zemvo-server: the target is no path");
        } else if (request.method == "POST") {
            // A submission waits for the database's writer and its sync to the disk: it is
            // answered on a pool of its own, so that the threads reading the table never
            // queue behind a burst of submissions.
            asio::post(writers_, [self = shared_from_this(), request = std::move(request), keep] {
                // Runs on a writer thread while other requests are handled elsewhere, so handle()
                // is entered by several threads at once.
                Response answer = self->service_.handle(request);
                // Back to the connection's strand: the stream and head_ must not be touched from
                // the writers pool.
                asio::post(self->stream_.get_executor(),
                           [self, answer = std::move(answer), method = request.method,
                            target = request.target, keep]() mutable {
                               self->send(std::move(answer), method, target, keep);
                           });
            });
            // No read is pending until the answer has been written, so a connection has one
            // request in work at a time.
            return;
        } else {
            response = service_.handle(request);
        }
        // The service sees HEAD like any other method; send() is what leaves the body out.
        if (request.method == "HEAD") {
            head_ = true;
        }
        // A request with unreadable headers also ends its connection, whatever the client asked
        // for.
        send(std::move(response), request.method, request.target, keep && headers_ok);
    }

    // method and target are only used before this returns, so callers may pass strings that die
    // with their own frame. The message itself is shared with the write handler, because
    // async_write refers to it until the last byte is out.
    void send(Response response, const std::string& method, const std::string& target, bool keep) {
        auto answer = std::make_shared<http::response<http::string_body>>();
        answer->version(11);
        answer->result(static_cast<http::status>(response.status));
        answer->set(http::field::server, "zemvo-server");
        answer->set(http::field::content_type, response.content_type);
        for (const auto& [key, value] : response.headers) {
            answer->set(key, value);
        }
        // Taken before the body is moved away; the log and the HEAD case still need it.
        const std::size_t bytes = response.body.size();
        answer->body() = std::move(response.body);
        answer->keep_alive(keep);
        answer->prepare_payload();
        // prepare_payload has set the length from the full body. For HEAD the body is emptied and
        // the length put back: a page of 1200 bytes is answered with Content-Length 1200 and no
        // content.
        if (head_) {
            answer->body().clear();
            answer->content_length(bytes);
        }
        // Cleared for the next request on this connection, which may be a GET.
        head_ = false;
        // The write gets a deadline of its own, so a client that does not read its answer cannot
        // hold the connection open.
        stream_.expires_after(limits_.request_time);
        log_line(method, target, response.status, bytes, "");
        http::async_write(
            stream_, *answer,
            [self = shared_from_this(), answer, keep](beast::error_code error, std::size_t) {
                if (error) {
                    self->close();
                    return;
                }
                if (!keep) {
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
        // The deadline is set once, before the first read, and drain() does not renew it: a client
        // that keeps sending is still cut off.
        drain();
    }

    // Starts itself again from its own handler until the client closes or the deadline passes,
    // either of which arrives as an error. The bytes are overwritten unread.
    void drain() {
        stream_.async_read_some(asio::buffer(drained_),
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

    // Errors are ignored because the peer may be gone already. With no new operation started, the
    // last shared_ptr goes with the calling handler and the object is freed.
    void close() {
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
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string address_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // Chooses the deadline in read(): with the defaults, 10 s for the first request, then 30 s for
    // each later one, waiting and reading taken together.
    bool first_ = true;
    bool head_ = false;
    std::array<char, 65536> drained_{};
};

}  // namespace

// What the connections refer to. They hold references to limits, service, metrics, log and
// writers, so a State must outlive them all.
struct HttpServer::State {
    State(const HttpLimits& l, Service& s, Metrics& m, RequestLog g)
        : limits(l), service(s), metrics(m), log(std::move(g)), acceptor(context) {}
    HttpLimits limits;
    Service& service;
    Metrics& metrics;
    RequestLog log;
    // The order of these three members matters, as they are destroyed from the last to the first.
    // The writers are joined while the context still exists, since their jobs post back to it, and
    // the context then destroys the pending handlers with their connections while limits and log
    // are still there.
    asio::io_context context;
    asio::thread_pool writers{4};
    tcp::acceptor acceptor;

    // Keeps one accept pending and starts the next from the handler. A failed accept is passed
    // over and the loop goes on; closing the acceptor ends it. Each socket gets its own strand, so
    // different connections can run in parallel on the threads of run().
    void accept() {
        acceptor.async_accept(asio::make_strand(context),
                              [this](beast::error_code error, tcp::socket socket) {
                                  if (!error) {
                                      std::make_shared<Connection>(std::move(socket), limits,
                                                                   service, metrics, log, writers)
                                          ->start();
                                  }
                                  if (acceptor.is_open()) {
                                      accept();
                                  }
                              });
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
