// The ranking server's tests as its clients: requests over loopback from a
// chosen client address (the server trusts the loopback proxy's
// X-Forwarded-For), and what a test puts in the database by hand.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct Reply {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
  std::string Header(const std::string& name) const;
};

// The port of the server this test binary's clients reach.
int& ClientPort();

// A client that comes from address (as a trusted proxy forwards it).
struct Client {
  std::string address;
  httplib::Headers extra;
  int port = ClientPort();

  httplib::Headers Headers() const;
  static Reply From(const httplib::Result& result);
  httplib::Client Connect() const;
  Reply Get(const std::string& path) const;
  Reply Post(const std::string& path, const std::vector<std::uint8_t>& body) const;
  Reply Delete(const std::string& path) const;
  Reply Put(const std::string& path) const;
};

std::uint64_t SeedOf(const std::vector<std::uint8_t>& replay);
std::string IdOf(const std::vector<std::uint8_t>& replay);
// As if board had handed out the seed a recorded flight flew with (the
// board made too).
void HandOutOn(const std::string& url, const std::string& board, std::uint64_t seed,
               const std::string& expires = "1 hour");
long CountOn(const std::string& url, const std::string& sql);
