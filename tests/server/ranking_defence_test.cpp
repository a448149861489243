// The ranking server as strangers on a hall's network meet it, with no
// proxy in front: slow and idle connections, oversized heads and pipelined
// requests, from several loopback addresses so that a per-address cap alone
// cannot pass these tests. One cluster and one server for the binary.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server/ranking_client.h"
#include "server/ranking_environment.h"
#include "server/ranking_fixture.h"

namespace {

using namespace std::chrono_literals;

TestCluster* cluster = nullptr;
TestServer* server = nullptr;

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(
    new ServerEnvironment(cluster, server, "", {"--board", "defence", "--trusted-proxy", "127.0.0.1"}));

// A connection to the server from a loopback address of our choosing; -1
// when it could not be made.
int ConnectFrom(const std::string& source) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(server->port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Whether got holds one answer whole: its head and its Content-Length of body.
bool WholeAnswer(const std::string& got) {
  const std::size_t end = got.find("\r\n\r\n");
  if (end == std::string::npos) {
    return false;
  }
  const std::size_t length = got.find("Content-Length: ");
  const std::size_t body = length == std::string::npos ? 0 : std::stoul(got.substr(length + 16));
  return got.size() >= end + 4 + body;
}

// What the server sends until it closes the connection or `within` passes,
// or, with oneAnswer, until one answer is whole.
std::string Read(int fd, std::chrono::milliseconds within, bool oneAnswer) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + within;
  char buffer[4096];
  while (!(oneAnswer && WholeAnswer(got))) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd wait{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) != 1) {
      break;
    }
    const ssize_t read = recv(fd, buffer, sizeof buffer, 0);
    if (read <= 0) {
      break;
    }
    got.append(buffer, static_cast<std::size_t>(read));
  }
  return got;
}

std::string ReadUntilClosed(int fd, std::chrono::milliseconds within) {
  return Read(fd, within, false);
}

std::string ReadAnswer(int fd, std::chrono::milliseconds within) {
  return Read(fd, within, true);
}

// True when the server has closed the connection (now, without waiting).
bool ClosedByServer(int fd) {
  char byte = 0;
  const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

// A reader with a bound on its wait: a read that is not answered within
// it is not answered.
Reply ReadTop() {
  const Client reader{"10.5.5.5", {}};
  httplib::Client client("127.0.0.1", server->port);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(5, 0);
  return Client::From(client.Get("/api/v1/boards/defence/top", reader.Headers()));
}

TEST(RankingDefenceTest, SlowHeadsAndBodiesHoldNothingAndAreCutOff) {
  const std::string head =
      "GET /api/v1/boards/defence/top HTTP/1.1\r\nHost: board\r\nX-Slow: " + std::string(64, 's') + "\r\n\r\n";
  std::vector<int> slowHeads;
  for (int i = 0; i < 260; ++i) {
    const int fd = ConnectFrom("127.0.0." + std::to_string(2 + i % 8));
    ASSERT_GE(fd, 0) << i;
    slowHeads.push_back(fd);
  }
  std::vector<int> slowBodies;
  for (int i = 0; i < 8; ++i) {
    const int fd = ConnectFrom("127.0.1." + std::to_string(2 + i));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd,
                        "POST /api/v1/boards/defence/flights HTTP/1.1\r\nHost: board\r\n"
                        "Content-Length: 2000\r\n\r\n"));
    slowBodies.push_back(fd);
  }
  // A byte each every 1.5 s, for 12 s, while the top is read from elsewhere.
  const auto start = std::chrono::steady_clock::now();
  int reads = 0;
  for (std::size_t step = 0; std::chrono::steady_clock::now() - start < 12s; ++step) {
    for (const int fd : slowHeads) {
      send(fd, head.data() + step % head.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    for (const int fd : slowBodies) {
      send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    const auto beat = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < beat) {
      const Reply top = ReadTop();
      ASSERT_EQ(top.status, 200) << "read " << reads << " after " << step << " steps: " << top.body;
      ++reads;
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_GT(reads, 40);
  // A head is whole within 10 s of its first byte, a body comes at 512
  // bytes a second or more: past that the server let each of them go.
  int open = 0;
  for (const int fd : slowHeads) {
    open += !ClosedByServer(fd);
    close(fd);
  }
  for (const int fd : slowBodies) {
    open += !ClosedByServer(fd);
    close(fd);
  }
  EXPECT_EQ(open, 0);
}

TEST(RankingDefenceTest, OversizedHeadsAre431AndCostNoMemory) {
  const std::string oneMegabyte =
      "GET /healthz HTTP/1.1\r\nHost: board\r\nX-Pad: " + std::string(1024 * 1024, 'p') + "\r\n\r\n";
  std::string thousandHeaders = "GET /healthz HTTP/1.1\r\nHost: board\r\n";
  for (int i = 0; i < 1000; ++i) {
    thousandHeaders += "X-H" + std::to_string(i) + ": v\r\n";
  }
  thousandHeaders += "\r\n";
  std::string hundredHeaders = "GET /healthz HTTP/1.1\r\nHost: board\r\n";
  for (int i = 0; i < 98; ++i) {
    hundredHeaders += "X-H" + std::to_string(i) + ": v\r\n";
  }
  hundredHeaders += "\r\n";
  const struct {
    const char* what;
    const std::string& request;
    const char* status;
  } cases[] = {
      {"a 1 MB head", oneMegabyte, "HTTP/1.1 431 "},
      {"1,000 headers", thousandHeaders, "HTTP/1.1 431 "},
      {"100 header lines", hundredHeaders, "HTTP/1.1 200 "},
  };
  const long before = ResidentKb(server->pid);
  ASSERT_GT(before, 0);
  for (int round = 0; round < 10; ++round) {
    for (const auto& c : cases) {
      const int fd = ConnectFrom("127.0.2." + std::to_string(1 + round));
      ASSERT_GE(fd, 0);
      std::thread sender([fd, &c] { SendAll(fd, c.request); });
      const std::string answer = ReadAnswer(fd, 5s);
      sender.join();
      close(fd);
      EXPECT_EQ(answer.substr(0, std::string(c.status).size()), c.status) << c.what << ": " << answer.substr(0, 80);
    }
  }
  EXPECT_LE(ResidentKb(server->pid), before + 5 * 1024) << "before: " << before << " kB";
}

TEST(RankingDefenceTest, PipelinedRequestsAreAnsweredInOrder) {
  const int fd = ConnectFrom("127.0.3.1");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd,
                      "GET /api/v1/boards/defence/top?n=1 HTTP/1.1\r\nHost: board\r\n\r\n"
                      "GET /healthz HTTP/1.1\r\nHost: board\r\n\r\n"
                      "GET /api/v1/boards/not-made/top HTTP/1.1\r\nHost: board\r\nConnection: close\r\n\r\n"));
  const std::string answers = ReadUntilClosed(fd, 10s);
  close(fd);
  const std::size_t first = answers.find("HTTP/1.1 200 ");
  const std::size_t second = answers.find("HTTP/1.1 200 ", first + 1);
  const std::size_t third = answers.find("HTTP/1.1 404 ");
  ASSERT_EQ(first, 0u) << answers;
  ASSERT_NE(second, std::string::npos) << answers;
  ASSERT_NE(third, std::string::npos) << answers;
  EXPECT_LT(second, third);
  EXPECT_NE(answers.substr(first, second - first).find("\"board\":\"defence\""), std::string::npos) << answers;
  EXPECT_NE(answers.substr(second, third - second).find("\"status\":\"ok\""), std::string::npos) << answers;
  EXPECT_NE(answers.substr(third).find("no such board"), std::string::npos) << answers;
}

TEST(RankingDefenceTest, OneAddressHoldsAtMost64Connections) {
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) {
    const int fd = ConnectFrom("127.0.4.1");
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  // The 65th is let go at once; another address is served all the same.
  const int over = ConnectFrom("127.0.4.1");
  ASSERT_GE(over, 0);
  SendAll(over, "GET /healthz HTTP/1.1\r\nHost: board\r\n\r\n");
  EXPECT_EQ(ReadUntilClosed(over, 5s), "");
  close(over);
  const int other = ConnectFrom("127.0.4.2");
  ASSERT_GE(other, 0);
  ASSERT_TRUE(SendAll(other, "GET /healthz HTTP/1.1\r\nHost: board\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(ReadUntilClosed(other, 5s).substr(0, 13), "HTTP/1.1 200 ");
  close(other);
  // One of the 64 served, and its room is taken again once it goes.
  ASSERT_TRUE(SendAll(held[0], "GET /healthz HTTP/1.1\r\nHost: board\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(ReadUntilClosed(held[0], 5s).substr(0, 13), "HTTP/1.1 200 ");
  close(held[0]);
  held.erase(held.begin());
  std::string answer;
  for (int attempt = 0; attempt < 50 && answer.empty(); ++attempt) {
    std::this_thread::sleep_for(20ms);
    const int again = ConnectFrom("127.0.4.1");
    SendAll(again, "GET /healthz HTTP/1.1\r\nHost: board\r\nConnection: close\r\n\r\n");
    answer = ReadUntilClosed(again, 2s);
    close(again);
  }
  EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 200 ");
  for (const int fd : held) {
    close(fd);
  }
}

}  // namespace
