// One PostgreSQL cluster and one ranking server for a whole test binary,
// made before its first test and stopped after its last: a clean stop on
// SIGTERM, where a leak or a fault of the server shows under the sanitizers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "server/ranking_client.h"
#include "server/ranking_fixture.h"

class ServerEnvironment : public testing::Environment {
 public:
  // token: the operator's, given to the server in a file (none when empty);
  // args: the server's options after the database's.
  ServerEnvironment(TestCluster*& made, TestServer*& started, std::string operatorToken,
                    std::vector<std::string> options)
      : cluster(made), server(started), token(std::move(operatorToken)), args(std::move(options)) {}

  void SetUp() override {
    cluster = new TestCluster();
    std::string why;
    ASSERT_TRUE(cluster->Make(why)) << why;
    server = new TestServer();
    std::vector<std::string> given = args;
    if (!token.empty()) {
      server->tokenFile = cluster->scratch.File("token");
      std::ofstream(server->tokenFile) << token << "\n";
      given.insert(given.begin(), {"--token-file", server->tokenFile});
    }
    ASSERT_TRUE(server->Start(cluster->Url(), given));
    ClientPort() = server->port;
  }
  void TearDown() override {
    if (server != nullptr) {
      EXPECT_EQ(server->Stop(), 0);
    }
    delete server;
    server = nullptr;
    if (cluster != nullptr) {
      cluster->Stop();
    }
    delete cluster;
    cluster = nullptr;
  }

 private:
  TestCluster*& cluster;
  TestServer*& server;
  std::string token;
  std::vector<std::string> args;
};
