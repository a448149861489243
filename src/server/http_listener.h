// The server's HTTP/1.1 transport: one thread waits on every socket, so a
// connection costs a socket, not a thread, and a slow or idle client holds
// nothing that answers the others. It knows no routes: each request whole
// (head and body read, within the limits) goes to the handler, which
// answers through its Responder at once or later, from any thread.
// Requests on one connection are answered in the order they came
// (pipelining), each only after the one before it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as sent: GET, POST, ...
  std::string path;    // the target before '?', not decoded
  std::string query;   // after '?', without it
  HttpHeaders headers;
  std::string body;
  std::string peer;  // the connection's address, IPv4 written as such
};

// The value of the first header of that name (any case), or "".
std::string HeaderOf(const HttpRequest& request, const std::string& name);
// The value of a query parameter, not decoded; false when absent.
bool QueryParam(const HttpRequest& request, const std::string& name, std::string& value);

struct HttpReply {
  int status = 200;
  std::string contentType = "application/json";
  HttpHeaders headers;
  std::string body;
  bool close = false;  // close the connection after this answer
};

// Called once with the answer, from any thread.
using Responder = std::function<void(HttpReply)>;
using RequestHandler = std::function<void(HttpRequest&&, Responder)>;

struct ListenerLimits {
  int perAddress = 64;                     // connections open at once from one address (IPv6: its /64)
  int total = 2000;                        // connections open at once in all
  int headBytes = 16 * 1024;               // request line and headers; past it 431
  int headLines = 100;                     // header lines; past it 431
  int headSeconds = 10;                    // the head whole within this of its first byte
  int bodyBytesPerSecond = 512;            // a body slower than this is cut off
  int idleSeconds = 15;                    // a kept-alive connection with no new request
  std::size_t mostBodyBytes = 256 * 1024;  // a declared length past it is 413, unread
  // Addresses with no per-address cap: the proxies and balancers in front,
  // from which every client comes.
  std::vector<std::string> uncapped;
};

struct ListenerState;

struct HttpListener {
  std::shared_ptr<ListenerState> state;
  std::atomic<long> open{0};     // connections open now
  std::atomic<long> refused{0};  // connections closed at once, over a limit
};

// Binds address:port (port 0: any free one; boundPort says which) and
// raises the process's open-file limit to fit the limits. False with a
// one-line error when it cannot listen.
bool StartListener(HttpListener& listener, const std::string& address, int port, const ListenerLimits& limits,
                   RequestHandler handler, int& boundPort, std::string& error);
// Serves on the calling thread until StopListener.
void RunListener(HttpListener& listener);
// From any thread: stops accepting, closes every connection, and makes
// RunListener return. Answers still to come are dropped.
void StopListener(HttpListener& listener);
