// A minimal Boost.Beast server for the HTTP layer's choice: asynchronous, one
// io_context thread, with the same limits as the libmicrohttpd one done by
// hand: a 16 KB head, 64 connections an address, 2000 in all, and 10 s to
// send a whole head (a deadline, not an inactivity timeout).
// Usage: beast_top PORT
// Boost 1.74's asio/awaitable.hpp uses std::exchange without including
// <utility>; GCC 12 in C++20 mode then fails unless it comes first.
// clang-format off
#include <utility>
// clang-format on
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "top_body.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr int kMostConnections = 2000;
constexpr int kMostPerAddress = 64;
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr auto kHeadDeadline = std::chrono::seconds(10);

// Open connections, in all and by address; one thread touches it.
struct Counts {
  int open = 0;
  std::map<net::ip::address, int> byAddress;
};

struct Session : std::enable_shared_from_this<Session> {
  Session(tcp::socket socket, Counts& openCounts, const std::string& topBody, net::ip::address address)
      : stream(std::move(socket)), counts(openCounts), body(topBody), peer(address) {}
  ~Session() {
    --counts.open;
    if (--counts.byAddress[peer] == 0) {
      counts.byAddress.erase(peer);
    }
  }

  void ReadHead() {
    parser.emplace();
    parser->header_limit(kHeadLimit);
    parser->body_limit(0);
    stream.expires_after(kHeadDeadline);
    http::async_read(stream, buffer, *parser,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnHead(error); });
  }

  void OnHead(beast::error_code error) {
    if (error == http::error::header_limit) {
      Answer(http::status::request_header_fields_too_large, "{\"error\":\"head too large\"}", false);
      return;
    }
    if (error) {
      stream.socket().shutdown(tcp::socket::shutdown_both, error);
      return;
    }
    const auto& request = parser->get();
    bool top = request.method() == http::verb::get && request.target() == "/top";
    Answer(top ? http::status::ok : http::status::not_found, top ? body : "{\"error\":\"not found\"}",
           request.keep_alive());
  }

  void Answer(http::status status, const std::string& text, bool keepAlive) {
    response = {};
    response.result(status);
    response.version(11);
    response.set(http::field::content_type, "application/json");
    response.keep_alive(keepAlive);
    response.body() = text;
    response.prepare_payload();
    stream.expires_after(kHeadDeadline);
    http::async_write(stream, response, [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
      if (!error && keepAlive) {
        self->ReadHead();
        return;
      }
      self->stream.socket().shutdown(tcp::socket::shutdown_both, error);
    });
  }

  beast::tcp_stream stream;
  beast::flat_buffer buffer{2 * kHeadLimit};
  std::optional<http::request_parser<http::empty_body>> parser;
  http::response<http::string_body> response;
  Counts& counts;
  const std::string& body;
  net::ip::address peer;
};

struct Listener {
  explicit Listener(net::io_context& io) : acceptor(io) {}
  tcp::acceptor acceptor;
  Counts counts;
  std::string body = TopBody();
};

void Accept(Listener& listener) {
  listener.acceptor.async_accept([&listener](beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted) {
      return;
    }
    if (!error) {
      beast::error_code ignored;
      net::ip::address peer = socket.remote_endpoint(ignored).address();
      // Over a limit the connection is closed unanswered, as libmicrohttpd does.
      if (!ignored && listener.counts.open < kMostConnections && listener.counts.byAddress[peer] < kMostPerAddress) {
        ++listener.counts.open;
        ++listener.counts.byAddress[peer];
        std::make_shared<Session>(std::move(socket), listener.counts, listener.body, peer)->ReadHead();
      } else if (listener.counts.byAddress[peer] == 0) {
        listener.counts.byAddress.erase(peer);
      }
    }
    Accept(listener);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: beast_top PORT\n");
    return 2;
  }
  net::io_context io{1};
  tcp::endpoint endpoint{net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::atoi(argv[1]))};
  Listener listener{io};
  listener.acceptor.open(endpoint.protocol());
  listener.acceptor.set_option(net::socket_base::reuse_address(true));
  listener.acceptor.bind(endpoint);
  listener.acceptor.listen(net::socket_base::max_listen_connections);
  Accept(listener);
  net::signal_set stop{io, SIGTERM, SIGINT};
  stop.async_wait([&io](beast::error_code, int) { io.stop(); });
  std::printf("ready\n");
  std::fflush(stdout);
  io.run();
  return 0;
}
