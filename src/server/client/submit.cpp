// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/client/submit.hpp"

#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>

#include "machine/pc/shown_text.hpp"
#include "server/api.hpp"

namespace zemvo {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::json;

// Far more than any game's replay takes on a server that is not swamped.
constexpr auto verdict_wait = std::chrono::minutes(5);
constexpr auto each_request = std::chrono::seconds(30);

// A server address taken apart by parse_url: the host carries no brackets, and the port is decimal
// text, filled in from the scheme when none is written.
struct Url {
    bool tls = false;
    std::string host;
    std::string port;
    std::string base;  // the path before /api, without its last slash
};

// Cuts the text at the scheme, then at the first slash, then at the port's colon. After https,
// `example:8443/zemvo/` gives tls, host `example`, port `8443` and base `/zemvo`. The scheme must
// be in lower case; nullopt means the text cannot be used.
std::optional<Url> parse_url(const std::string& text) {
    Url url;
    std::string rest;
    if (text.rfind("http://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("https://", 0) == 0) {
        url.tls = true;
        rest = text.substr(8);
    } else {
        return std::nullopt;
    }
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    url.base = slash == std::string::npos ? "" : rest.substr(slash);
    // The API paths begin with a slash of their own, so a base of `/` becomes empty and `/zemvo//`
    // becomes `/zemvo`.
    while (!url.base.empty() && url.base.back() == '/') {
        url.base.pop_back();
    }
    // An @ would bring a user name or password, which request() has no means to send.
    if (authority.empty() || authority.find('@') != std::string::npos) {
        return std::nullopt;
    }
    url.port = url.tls ? "443" : "80";
    const std::size_t colon = authority.rfind(':');
    // An IPv6 literal has colons of its own. A closing bracket after the last colon means that
    // colon is inside the literal, so the default port stays; in `[...]:8080` the last colon
    // follows the bracket and starts the port.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        url.port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        // The resolver also takes service names, so anything but digits is turned away here.
        if (url.port.empty() || url.port.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
    }
    // Brackets belong to the URL's syntax; the resolver and the certificate check want the bare
    // address.
    if (authority.size() > 2 && authority.front() == '[' && authority.back() == ']') {
        authority = authority.substr(1, authority.size() - 2);
    }
    url.host = authority;
    return url;
}

struct Answer {
    int status = 0;
    std::string body;
    std::string retry_after;
};

// One request on a connection of its own; throws on a failure to reach the server.
Answer request(const Url& url, http::verb method, const std::string& target,
               const std::string& body) {
    // The calls below all block, so the context is never run.
    asio::io_context context;
    tcp::resolver resolver(context);
    const auto endpoints = resolver.resolve(url.host, url.port);
    // 11 is HTTP/1.1. The base goes in front of the target, so a server can live below a path.
    http::request<http::string_body> message{method, url.base + target, 11};
    message.set(http::field::host, url.host);
    message.set(http::field::user_agent, "zemvo");
    if (method == http::verb::post) {
        message.set(http::field::content_type, "text/plain; charset=utf-8");
        message.body() = body;
        // Sets Content-Length from the body, so it has to come after the body is filled.
        message.prepare_payload();
    }
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (url.tls) {
        asio::ssl::context tls(asio::ssl::context::tls_client);
        tls.set_default_verify_paths();
        tls.set_verify_mode(asio::ssl::verify_peer);
        beast::ssl_stream<beast::tcp_stream> stream(context, tls);
        // The server name goes out in the handshake's first message, so it must be set before the
        // handshake; a host serving several names picks its certificate by it.
        if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
            throw std::runtime_error("cannot name the host for TLS");
        }
        // verify_peer checks only the certificate's chain; this also requires that the certificate
        // was issued for this host.
        stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
        beast::get_lowest_layer(stream).expires_after(each_request);
        beast::get_lowest_layer(stream).connect(endpoints);
        stream.handshake(asio::ssl::stream_base::client);
        http::write(stream, message);
        http::read(stream, buffer, response);
        // The answer is already read in full, and many servers drop the connection without a
        // proper TLS close, so an error here says nothing about the request.
        beast::error_code ignored;
        stream.shutdown(ignored);
    } else {
        beast::tcp_stream stream(context);
        stream.expires_after(each_request);
        stream.connect(endpoints);
        http::write(stream, message);
        http::read(stream, buffer, response);
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    }
    Answer answer;
    answer.status = static_cast<int>(response.result_int());
    answer.body = std::move(response.body());
    answer.retry_after = std::string(response[http::field::retry_after]);
    return answer;
}

// Parsing without exceptions turns a body that is not JSON into a value that is no object, so a
// proxy's HTML page with status 502 is told as `status 502`. contains() must come before the const
// [], which may not be asked for a missing key.
std::string error_of(const Answer& answer) {
    const json body = json::parse(answer.body, nullptr, false);
    if (body.is_object() && body.contains(api::error) && body[api::error].is_string()) {
        return shown(body[api::error].get<std::string>());
    }
    return "status " + std::to_string(answer.status);
}

// The score server takes a few MiB; a file past this is no recording at all.
constexpr std::size_t max_submitted_bytes = std::size_t{256} << 20;

}  // namespace

// Checks the URL and reads the whole file before anything is sent, posts it, then polls under the
// id it got until the replay has a verdict. Returns 0 when verified; 2 when the URL, the file or
// the recording itself is refused; 1 when the server is busy or failing, answers oddly, rejects
// the replay or gives no verdict in time.
int submit_recording(const std::string& url_text, const std::string& path, std::ostream& out,
                     std::ostream& err) {
    const std::optional<Url> url = parse_url(url_text);
    if (!url) {
        err << "zemvo: --submit: not an http:// or https:// URL: " << quoted_path(url_text) << '\n';
        return 2;
    }
    // Some systems open a folder as a stream and fail only at the read, so it is told apart first.
    // An error from this test counts as no folder and leaves the report to the open below.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        err << "zemvo: --submit: " << quoted_path(path) << ": a folder, not a file\n";
        return 2;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        err << "zemvo: --submit: cannot read " << quoted_path(path) << '\n';
        return 2;
    }
    // Read in pieces up to a bound far past any recording, so that an endless device is
    // refused instead of taking all memory.
    std::string text;
    std::array<char, 65536> piece{};
    bool read = true;
    try {
        // The last piece is usually short: read() then fails, but gcount() still holds its bytes.
        // A file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
        while (file.read(piece.data(), piece.size()) || file.gcount() > 0) {
            text.append(piece.data(), static_cast<std::size_t>(file.gcount()));
            if (text.size() > max_submitted_bytes) {
                err << "zemvo: --submit: " << quoted_path(path) << ": more than "
                    << (max_submitted_bytes >> 20) << " MiB, far more than any recording\n";
                return 2;
            }
        }
        // Reaching the end sets eof and fail too; only bad means the reading itself broke.
        read = !file.bad();
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) {
        err << "zemvo: --submit: cannot read " << quoted_path(path) << '\n';
        return 2;
    }
    try {
        Answer sent = request(*url, http::verb::post, api::recordings, text);
        // Both statuses pass with time, so they are taken out before the general refusal below and
        // return 1, where a 429 would otherwise return 2.
        if (sent.status == 429 || sent.status == 503) {
            err << "zemvo: --submit: the server is busy (" << error_of(sent) << ")\n";
            return 1;
        }
        if (sent.status >= 400) {
            err << "zemvo: " << shown(path) << ": the server refused it: " << error_of(sent)
                << '\n';
            return sent.status < 500 ? 2 : 1;
        }
        // Redirects are not followed, so a status below 400 is no proof of a score server; the
        // answer must carry a text id.
        const json accepted = json::parse(sent.body, nullptr, false);
        if (!accepted.is_object() || !accepted.contains(api::id) ||
            !accepted[api::id].is_string()) {
            err << "zemvo: --submit: the server's answer is no score server's\n";
            return 1;
        }
        const std::string id = accepted[api::id];
        // The id becomes part of the next request's path, so only lower-case hex digits may pass,
        // no slash or line break.
        if (id.find_first_not_of("0123456789abcdef") != std::string::npos) {
            err << "zemvo: --submit: the server's answer is no score server's\n";
            return 1;
        }
        out << "sent as " << id << (accepted.value(api::is_new, true) ? "" : " (sent before)")
            << "; waiting for the replay\n";
        // The wait may last minutes; without the flush a buffered stream could hold the id back
        // until the end.
        out.flush();
        // The steady clock keeps the wait's length even when the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + verdict_wait;
        auto pause = std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < deadline) {
            const Answer state =
                request(*url, http::verb::get, std::string(api::recordings) + "/" + id, "");
            const json info = json::parse(state.body, nullptr, false);
            // Another status or an unreadable body counts as no verdict yet, and the polling goes
            // on. A proper answer that lacks a state is not queued, so it ends the wait as a
            // rejection.
            if (state.status == 200 && info.is_object() &&
                info.value(api::state, "") != api::queued) {
                if (info.value(api::state, "") != api::verified) {
                    out << "rejected: " << shown(info.value(api::reason, std::string("?"))) << '\n';
                    return 1;
                }
                const auto& games = info[api::games];
                if (!games.is_array() || games.empty()) {
                    out << "verified: no game played to its end, nothing entered\n";
                }
                for (const auto& game : games) {
                    out << "verified: game " << game.value(api::game, 0) << " player "
                        << game.value(api::player, 0) << " score " << game.value(api::score, 0);
                    const std::string name = game.value(api::name, std::string());
                    if (!name.empty()) {
                        out << " name " << shown(name);
                    }
                    out << '\n';
                }
                return 0;
            }
            std::this_thread::sleep_for(pause);
            // The pauses run 200, 400, 800, 1600 and then 2000 ms, so a quick replay is told soon
            // and a slow one is not asked about too often.
            pause = std::min(pause * 2, std::chrono::milliseconds(2000));
        }
        err << "zemvo: --submit: no verdict after " << verdict_wait.count()
            << " minutes; ask again with the id " << id << '\n';
        return 1;
    } catch (const std::exception& error) {
        err << "zemvo: --submit: cannot reach " << shown(url_text) << ": " << error.what() << '\n';
        return 1;
    }
}

}  // namespace zemvo
