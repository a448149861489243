/*
 * Serves HTTP/1.1 connections with Boost.Beast on a single io_context and hands each complete
 * request to a handler with a one-shot responder. Accept passes each socket to Admit, which
 * enforces the total and per-address connection caps. Each Session then loops: wait for a first
 * byte, read and bound the head, read the body within size and time limits, dispatch, send the
 * reply, then read the next request or close. ListenerState is shared by the acceptor, every
 * session and the listener, and its mutex guards the counts, the live-session map and the stopped
 * flag. Replies may come from any thread and are posted back onto io; StopListener closes
 * everything from io.
 */
#include "server/http_listener.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "server/rate_limit.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

class Session;

// A connection's buffer holds at most a head and a little more: a body goes
// through it a piece at a time.
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

// Held through a shared_ptr by the listener, the accept loop and every session, so it lasts as
// long as any of them.
struct ListenerState {
  ListenerLimits limits;
  RequestHandler handler;
  HttpListener* owner = nullptr;
  std::mutex mutex;  // guards the rest: sessions may end on any thread
  // Open connections per rate key; entries are erased when they reach zero.
  std::unordered_map<std::string, int> perAddress;
  // Weak pointers, so the map never keeps a session alive; StopListener locks them to close what
  // is still open.
  std::unordered_map<Session*, std::weak_ptr<Session>> live;
  bool stopped = false;  // nothing more is posted to io
  // Declared last, so they go first: what they still hold may end a session.
  net::io_context io{1};
  tcp::acceptor acceptor{io};

  // Work is posted under the mutex, so once RunListener sets stopped, nothing more reaches io.
  template <typename Work>
  void Post(Work work) {
    const std::lock_guard<std::mutex> hold(mutex);
    if (!stopped) {
      net::post(io, std::move(work));
    }
  }
};

namespace {

// The timeout grows with the size. 100000 bytes at 10000 per second give 10 + 2 = 12 s, and a
// least of 10 leaves 12. perSecond must not be 0.
std::chrono::seconds Seconds(std::size_t bytes, int perSecond, int least) {
  return std::chrono::seconds(std::max<std::size_t>(static_cast<std::size_t>(least), bytes / perSecond + 2));
}

// These errors mean the peer left or timed out, and the connection is closed without an answer;
// any other head error gets a 400.
bool Closing(const beast::error_code& error) {
  return error == beast::error::timeout || error == http::error::end_of_stream || error == net::error::eof ||
         error == net::error::operation_aborted || error == net::error::connection_reset ||
         error == net::error::broken_pipe || error == http::error::partial_message;
}

// One connection. Each pending operation's handler holds a shared_ptr to the session, so it lives
// until its last operation completes, and it must be owned by a shared_ptr before Start.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<ListenerState> owner, tcp::socket socket, std::string from, std::string countedAs)
      : state(std::move(owner)),
        stream(std::move(socket)),
        buffer(kBufferBytes),
        peer(std::move(from)),
        key(std::move(countedAs)) {}
  // Undoes the counts that Admit raised, under the same mutex as Admit; a key dropping to zero is
  // erased so the map holds only open addresses.
  ~Session() {
    const std::lock_guard<std::mutex> hold(state->mutex);
    state->live.erase(this);
    if (--state->perAddress[key] <= 0) {
      state->perAddress.erase(key);
    }
    --state->owner->open;
  }
  void Start() {
    {
      const std::lock_guard<std::mutex> hold(state->mutex);
      // Registered only here, once a shared_ptr owns the session, since weak_from_this needs one.
      state->live.emplace(this, weak_from_this());
    }
    ReadNext();
  }
  void Close() {
    // Errors are ignored: the socket may already be closed. Pending reads and writes then complete
    // with an error, and their handlers close or end.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
  }

 private:
  // Closing with unread bytes in hand would reset the connection and could
  // lose the answer just sent (a 431 to a head too large): what the client
  // still sends is read and dropped for a moment first.
  void CloseGently() {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // The 2 s expiry ends Drain with a timeout if the client keeps the connection open.
    stream.expires_after(std::chrono::seconds(2));
    Drain();
  }
  void Drain() {
    buffer.clear();
    // Each read is discarded. The loop stops on any error, such as the client's own close (eof) or
    // the timeout, and then closes.
    stream.async_read_some(buffer.prepare(kBufferBytes),
                           [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error) {
                               self->Close();
                             } else {
                               self->Drain();
                             }
                           });
  }

  const ListenerLimits& Limits() const { return state->limits; }

  // Waits for a request's first byte, as long as an idle connection may stay.
  void ReadNext() {
    // Bytes left over from the previous request, such as a pipelined next one, go straight to the
    // head without waiting out the idle timeout.
    if (buffer.size() > 0) {
      ReadHead();
      return;
    }
    stream.expires_after(std::chrono::seconds(Limits().idleSeconds));
    stream.async_read_some(buffer.prepare(4096), [self = shared_from_this()](beast::error_code error, std::size_t got) {
      if (error) {
        self->Close();
        return;
      }
      self->buffer.commit(got);
      self->ReadHead();
    });
  }

  void ReadHead() {
    // A fresh parser for each request, with its limits set before any byte is parsed.
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(Limits().headBytes));
    parser->body_limit(Limits().mostBodyBytes);
    stream.expires_after(std::chrono::seconds(Limits().headSeconds));
    http::async_read_header(stream, buffer, *parser,
                            [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnHead(error); });
  }

  void Refuse(int status, const std::string& reason) {
    HttpReply reply;
    reply.status = status;
    reply.body = "{\"error\":\"" + reason + "\"}";
    // close makes Send drop keep-alive, so after a refusal the connection closes gently instead of
    // reading another request.
    reply.close = true;
    keepAlive = false;
    Send(std::move(reply));
  }

  void OnHead(const beast::error_code& error) {
    // buffer_overflow means the head outgrew the buffer's kBufferBytes cap before reaching
    // header_limit.
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
      Refuse(431, "the request's head is too large");
      return;
    }
    // The declared length is bounded as the head is read.
    if (error == http::error::body_limit) {
      Refuse(413, "the body is too large");
      return;
    }
    if (error) {
      if (Closing(error)) {
        Close();
      } else {
        Refuse(400, "bad request");
      }
      return;
    }
    const auto& message = parser->get();
    // Counts the header fields parsed, which header_limit's byte bound does not limit.
    if (std::distance(message.begin(), message.end()) > Limits().headLines) {
      Refuse(431, "too many header lines");
      return;
    }
    // keepAlive follows the request now; Send may still turn it off.
    keepAlive = message.keep_alive();
    head = message.method() == http::verb::head;
    // A body sent in chunks has no length to bound before it is read.
    if (message.find(http::field::transfer_encoding) != message.end()) {
      Refuse(411, "a body is sent with its length (Content-Length), not in chunks");
      return;
    }
    // Without a Content-Length the length is taken as 0.
    const std::size_t length = parser->content_length().value_or(0);
    if (length > Limits().mostBodyBytes) {
      Refuse(413, "the body is too large");
      return;
    }
    // is_done is already true when there is no body to read.
    if (parser->is_done()) {
      Dispatch();
      return;
    }
    const auto expect = message.find(http::field::expect);
    if (expect != message.end() && beast::iequals(expect->value(), "100-continue")) {
      // The 100 Continue goes out before the body is read, since such a client waits for it before
      // sending. go is captured to keep the response alive during the write.
      auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      stream.expires_after(std::chrono::seconds(Limits().headSeconds));
      http::async_write(stream, *go, [self = shared_from_this(), go, length](beast::error_code sent, std::size_t) {
        if (sent) {
          self->Close();
          return;
        }
        self->ReadBody(length);
      });
      return;
    }
    ReadBody(length);
  }

  void ReadBody(std::size_t length) {
    // The body's time limit grows with its declared length, as computed by Seconds.
    stream.expires_after(Seconds(length, Limits().bodyBytesPerSecond, Limits().headSeconds));
    http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error == http::error::body_limit) {
        self->Refuse(413, "the body is too large");
      } else if (error) {
        self->Close();
      } else {
        self->Dispatch();
      }
    });
  }

  void Dispatch() {
    // No timeout while the handler works, as its answer may take long (a long poll is held up to
    // 25 s); Send sets one again.
    stream.expires_never();
    auto& message = parser->get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    const std::string target(message.target());
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? "" : target.substr(question + 1);
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());
    request.peer = peer;
    // The parser is released after its body has been moved out; the next ReadHead makes a new one.
    parser.reset();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Responder respond = [self = shared_from_this(), answered](HttpReply reply) {
      // Only the first reply is sent; any later call of the same responder is ignored.
      if (answered->exchange(true)) {
        return;
      }
      // The responder may run on a pool thread, so Send is posted to io, keeping every stream
      // operation on io's thread. After the listener stops, Post drops it.
      self->state->Post([self, reply = std::move(reply)]() mutable { self->Send(std::move(reply)); });
    };
    state->handler(std::move(request), std::move(respond));
  }

  void Send(HttpReply reply) {
    // A socket already closed by StopListener or an error drops the reply.
    if (!stream.socket().is_open()) {
      return;
    }
    // Once either the request or a reply asks to close, the connection closes after this write.
    keepAlive = keepAlive && !reply.close;
    auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status), 11);
    response->set(http::field::content_type, reply.contentType);
    response->set("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : reply.headers) {
      response->set(name, value);
    }
    response->keep_alive(keepAlive);
    const std::size_t size = reply.body.size();
    response->body() = std::move(reply.body);
    // prepare_payload sets Content-Length from the full body, so clearing the body afterward for
    // HEAD keeps the length a GET would show.
    response->prepare_payload();
    if (head) {
      response->body().clear();  // the length stays the GET's
    }
    stream.expires_after(Seconds(size, Limits().bodyBytesPerSecond, Limits().headSeconds));
    // After the write: an error closes the connection, a closing reply drains and closes, and
    // otherwise the next request is awaited.
    http::async_write(stream, *response, [self = shared_from_this(), response](beast::error_code error, std::size_t) {
      if (error) {
        self->Close();
      } else if (!self->keepAlive) {
        self->CloseGently();
      } else {
        self->ReadNext();
      }
    });
  }

  std::shared_ptr<ListenerState> state;
  beast::tcp_stream stream;
  // Constructed with kBufferBytes as its largest size, so a head that does not fit fails with
  // buffer_overflow.
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  std::string peer;
  std::string key;
  bool keepAlive = true;
  bool head = false;
};

void Admit(const std::shared_ptr<ListenerState>& state, tcp::socket socket) {
  beast::error_code error;
  // remote_endpoint fails when the peer has already gone; the socket is then simply dropped.
  const tcp::endpoint endpoint = socket.remote_endpoint(error);
  if (error) {
    return;
  }
  net::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  std::string peer = address.to_string();
  std::string key = RateKey(peer);
  {
    const std::lock_guard<std::mutex> hold(state->mutex);
    const auto& uncapped = state->limits.uncapped;
    // The uncapped list is matched against the exact address, while the per-address cap counts by
    // RateKey.
    const bool capped = std::find(uncapped.begin(), uncapped.end(), peer) == uncapped.end();
    // operator[] makes a zero entry for a new key; if the connection is refused, that entry is
    // erased again.
    int& fromThere = state->perAddress[key];
    // The total cap applies to every connection, the per-address cap only to capped peers. With
    // perAddress 2, a third open connection from one key is refused.
    if (state->owner->open >= state->limits.total || (capped && fromThere >= state->limits.perAddress)) {
      if (fromThere == 0) {
        state->perAddress.erase(key);
      }
      ++state->owner->refused;
      socket.close(error);
      return;
    }
    // Both counts are undone in ~Session when the connection ends.
    ++fromThere;
    ++state->owner->open;
  }
  socket.set_option(tcp::no_delay(true), error);
  std::make_shared<Session>(state, std::move(socket), std::move(peer), std::move(key))->Start();
}

void Accept(const std::shared_ptr<ListenerState>& state) {
  state->acceptor.async_accept([state](beast::error_code error, tcp::socket socket) {
    // A closed acceptor means StopListener ran; the loop stops rearming.
    if (!state->acceptor.is_open()) {
      return;
    }
    if (!error) {
      Admit(state, std::move(socket));
    } else if (error.value() == EMFILE || error.value() == ENFILE) {
      // Out of files: wait a little rather than spin on the same failure.
      auto pause = std::make_shared<net::steady_timer>(state->io, std::chrono::milliseconds(100));
      // The timer is shared into its own handler, so it stays alive until it fires.
      pause->async_wait([state, pause](beast::error_code) { Accept(state); });
      return;
    }
    // Other accept errors are skipped, and the next connection is awaited.
    Accept(state);
  });
}

// Every connection is a file: the soft limit (often 1,024) is raised to fit
// them and what the server opens beside them.
void RaiseFileLimit(const ListenerLimits& limits) {
  // 512 files are left for what the server opens besides connections: a total of 10000 asks for
  // 10512.
  const rlim_t wanted = static_cast<rlim_t>(limits.total) + 512;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= wanted) {
    return;
  }
  rlimit raised = files;
  raised.rlim_cur = wanted;
  // The hard limit is raised too when it is lower. If that is not permitted, the soft limit is
  // raised as far as the current hard limit instead.
  raised.rlim_max = std::max(files.rlim_max, wanted);
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    raised.rlim_cur = files.rlim_max;
    raised.rlim_max = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &raised);
  }
}

}  // namespace

std::string HeaderOf(const HttpRequest& request, const std::string& name) {
  for (const auto& [field, value] : request.headers) {
    // Names are compared ignoring case, and the first match wins. A missing header gives "", the
    // same as an empty one.
    if (beast::iequals(field, name)) {
      return value;
    }
  }
  return "";
}

bool QueryParam(const HttpRequest& request, const std::string& name, std::string& value) {
  std::size_t start = 0;
  // For "n=10&wait=3", "wait" gives "3", and a bare "n" would give "". The first match wins, and
  // values are returned undecoded.
  while (start <= request.query.size()) {
    std::size_t end = request.query.find('&', start);
    end = end == std::string::npos ? request.query.size() : end;
    const std::string pair = request.query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      value = equals == std::string::npos ? "" : pair.substr(equals + 1);
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool StartListener(HttpListener& listener, const std::string& address, int port, const ListenerLimits& limits,
                   RequestHandler handler, int& boundPort, std::string& error) {
  // Each listener gets its own state; nothing runs until RunListener.
  auto state = std::make_shared<ListenerState>();
  state->limits = limits;
  state->handler = std::move(handler);
  state->owner = &listener;
  RaiseFileLimit(limits);
  beast::error_code failure;
  const net::ip::address ip = net::ip::make_address(address, failure);
  if (failure) {
    error = "not an address: " + address;
    return false;
  }
  const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  state->acceptor.open(endpoint.protocol(), failure);
  if (!failure) {
    // reuse_address lets a restarted server bind the port while old connections linger in
    // TIME_WAIT.
    state->acceptor.set_option(net::socket_base::reuse_address(true), failure);
  }
  if (!failure) {
    state->acceptor.bind(endpoint, failure);
  }
  if (!failure) {
    state->acceptor.listen(net::socket_base::max_listen_connections, failure);
  }
  if (failure) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + failure.message();
    return false;
  }
  // The port actually bound is reported, so port 0 yields the one the system chose.
  boundPort = state->acceptor.local_endpoint().port();
  listener.state = state;
  // Queues the first accept; it completes only once io runs.
  Accept(state);
  return true;
}

void RunListener(HttpListener& listener) {
  ListenerState& state = *listener.state;
  // Blocks this thread until io stops; the pending accept keeps it from running out of work before
  // then.
  state.io.run();
  // Answers posted before the stop are let go; none is posted after it.
  {
    const std::lock_guard<std::mutex> hold(state.mutex);
    state.stopped = true;
  }
  // Run again once to let handlers posted before the stop finish, such as replies; with stopped
  // set, nothing more can be added.
  state.io.restart();
  state.io.poll();
}

void StopListener(HttpListener& listener) {
  const std::shared_ptr<ListenerState> state = listener.state;
  if (state == nullptr) {
    return;
  }
  // Posted so the acceptor and sockets are touched only on io's thread.
  state->Post([state] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
    // Sessions are gathered under the lock and closed after it is released: a session's destructor
    // takes the same mutex.
    std::vector<std::shared_ptr<Session>> sessions;
    {
      const std::lock_guard<std::mutex> hold(state->mutex);
      for (const auto& [session, alive] : state->live) {
        if (auto held = alive.lock()) {
          sessions.push_back(std::move(held));
        }
      }
    }
    for (const auto& session : sessions) {
      session->Close();
    }
    // Stopping io makes RunListener's run return.
    state->io.stop();
  });
}
