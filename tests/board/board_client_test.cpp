/*
 * Runs BoardClient against a FakeBoard transport and an outbox folder, with time passed only as
 * the now given to Work and the wait it returns. Seeds come from the board and are handed out
 * once, and only flights on such seeds are queued. Each queued flight is sent, then dropped or
 * kept according to the answer's status and body. Kept flights are retried with growing waits,
 * stay on disk across a restart, and go at once when the board appears. The Outbox tests cover its
 * bounds, a folder it cannot write, foreign files and links, and flights left under temporary
 * names.
 */
#include "app/posix/board_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/posix/outbox.h"
#include "replay/replay_file.h"
#include "support/scratch.h"

namespace {

// Never contacted: the fake transport answers every request and matches paths by this prefix.
const std::string kBoard = "http://127.0.0.1:9/api/v1/boards/hall-a";

// A real flight of the fixtures, given another seed (and id from it).
std::vector<std::uint8_t> FlightOnSeed(std::uint64_t seed) {
  // Reads a fixture, replaces its seed and sets the first eight id bytes from the seed, low byte
  // first. 0x1000 gives id bytes 00 10 00 00 00 00 00 00, so each seed yields its own flight.
  const std::string path =
      std::string(MYUPO_SOURCE_DIR) + "/tests/fixtures/replays/1797281364133-350-aab22d9e63c3d08d9b7d03c4ba6603c1.myr";
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Replay replay;
  std::string reason;
  EXPECT_TRUE(ReadReplay(bytes.data(), bytes.size(), replay, reason)) << reason;
  replay.seed = seed;
  for (int i = 0; i < 8; ++i) {
    replay.id[i] = static_cast<std::uint8_t>(seed >> (8 * i));
  }
  // Encoded again so the bytes carry the new seed and id.
  return WriteReplay(replay);
}

// The board's answer to a flight it kept, as its server writes it.
std::string KeptAnswer(const std::vector<std::uint8_t>& flight) {
  // The answer echoes the flight's distance and its id as lowercase hex, two digits per byte, with
  // place 1.
  Replay replay;
  std::string reason;
  EXPECT_TRUE(ReadReplay(flight.data(), flight.size(), replay, reason)) << reason;
  std::string id;
  for (const std::uint8_t byte : replay.id) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    id += hex;
  }
  return R"({"distance":)" + std::to_string(replay.distance) + R"(,"id":")" + id + R"(","place":1})";
}

// An HTML page instead of the board's JSON, as a network's login page returns in the board's
// place.
const char* kPortal = "<html><head><title>Welcome to the hall's Wi-Fi</title></head>\r\n<body>Accept</body></html>\n";

// The board server's JSON error for an unknown board, sent with 404 below.
const char* kNoSuchBoard = R"({"error":"no such board"})";

// The seed as 16 zero-padded hex digits: 0x1000 becomes 0000000000001000, and hex also holds the
// terminating nul.
std::string SeedAnswer(std::uint64_t seed) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(seed));
  return std::string(R"({"seed":")") + hex + R"(","expires":"later"})";
}

// A board that answers as it is told and notes what it was asked.
struct FakeBoard {
  // Status for posted flights. Seeds, top and unknown paths have fixed statuses of their own.
  int flightStatus = 201;
  const char* flightBody = nullptr;  // in the board's place; the board's own answer when none
  bool reachable = true;
  // Null: the board is made; else every request on it is answered 404 with this.
  const char* missing = nullptr;
  // Seeds are handed out in order, 0x1000 then 0x1001, one per seeds request.
  std::uint64_t nextSeed = 0x1000;
  std::vector<std::string> asked;  // "METHOD url"
  std::vector<std::vector<std::uint8_t>> flights;

  BoardTransport Transport() {
    return [this](const BoardRequest& request) {
      asked.push_back(std::string(request.method) + " " + request.url);
      BoardReply reply;
      // The request is noted first, so tries still count when unreachable. A default-built
      // BoardReply is returned, the case the tests pair with status 0.
      if (!reachable) {
        return reply;
      }
      // Checked before any path, so seeds, flights and top all get 404 with that body and no
      // flight is recorded.
      if (missing != nullptr && request.url.starts_with(kBoard + "/")) {
        return BoardReply{404, missing};
      }
      if (request.url == kBoard + "/seeds") {
        reply = {201, SeedAnswer(nextSeed++)};
      } else if (request.url == kBoard + "/flights") {
        // Every posted body is recorded whatever the answer, so flights lists each try.
        flights.push_back(*request.body);
        // The body is flightBody when set, else an error for statuses from 400, else the answer
        // KeptAnswer builds for the posted flight.
        reply = {flightStatus, flightBody != nullptr ? flightBody
                               : flightStatus >= 400 ? R"({"error":"no"})"
                                                     : KeptAnswer(*request.body)};
      } else if (request.url == kBoard + "/top?n=10") {
        reply = {200, R"({"board":"hall-a","top":[{"id":"x","distance":350,"at":"t"}]})"};
      } else {
        reply = {404, "{}"};
      }
      return reply;
    };
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (const std::string& line : asked) {
      n += line == what ? 1 : 0;
    }
    return n;
  }
};

// Folder is a path inside the scratch directory that may not exist yet, hence the is_directory
// check before counting.
class BoardClientTest : public ::testing::Test {
 protected:
  ScratchDir dir{"myupo_board"};
  FakeBoard board;
  std::string Folder() const { return dir.File("outbox"); }
  int FilesInOutbox() const {
    if (!std::filesystem::is_directory(Folder())) {
      return 0;
    }
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(Folder()), {}));
  }
};

// Work fetches the first seed. TakeSeed gives it out once and then fails until another arrives.
TEST_F(BoardClientTest, AFlightOnTheBoardsSeedIsSentAndOneOnTheMachinesIsNot) {
  BoardClient client(kBoard, Folder(), board.Transport());
  std::uint64_t seed = 0;
  EXPECT_FALSE(client.TakeSeed(seed)) << "none asked for yet";
  client.Work(0);
  ASSERT_TRUE(client.TakeSeed(seed));
  EXPECT_EQ(seed, 0x1000u);
  EXPECT_FALSE(client.TakeSeed(seed)) << "each seed is handed out once";

  // FlightEnded queues only the flight on a seed the board gave; the 0x4242 one is never sent.
  client.FlightEnded(FlightOnSeed(0x1000));
  client.FlightEnded(FlightOnSeed(0x4242));  // the board never gave this one
  EXPECT_EQ(client.Waiting(), 1);
  // One Work round posts the queued flight, deletes its outbox file on the board's answer, and
  // asks for the next seed.
  client.Work(10);
  ASSERT_EQ(board.flights.size(), 1u);
  EXPECT_EQ(board.flights[0], FlightOnSeed(0x1000));
  EXPECT_EQ(client.Waiting(), 0);
  EXPECT_EQ(FilesInOutbox(), 0);
  EXPECT_TRUE(client.TakeSeed(seed)) << "the next seed came in the same round";
  EXPECT_EQ(seed, 0x1001u);
}

// The board's own answer with 200 or 201 drops the posted flight, and so does any refusal from 400
// other than 429. The flight is kept on 429, 5xx, no connection, a body that is not the board's,
// and any 404.
TEST_F(BoardClientTest, AnswersDropOrKeepTheFlight) {
  const struct {
    int status;
    const char* body;  // the board's own answer when none
    bool kept;
  } cases[] = {
      {201, nullptr, false}, {200, nullptr, false}, {422, nullptr, false}, {409, nullptr, false},
      {400, nullptr, false}, {413, nullptr, false}, {429, nullptr, true},  {500, nullptr, true},
      {503, nullptr, true},  {0, nullptr, true},    {200, kPortal, true},  {201, "", true},
      {302, kPortal, true},  {301, "", true},       {404, kPortal, true},  {404, kNoSuchBoard, true},
  };
  for (const auto& c : cases) {
    ScratchDir folder{"myupo_board_case"};
    FakeBoard fake;
    fake.flightStatus = c.status;
    fake.flightBody = c.body;
    // Status 0 means unreachable. The seed is fetched with the board reachable, and the flight is
    // then sent with reachability set from the case.
    fake.reachable = c.status != 0;
    BoardClient client(kBoard, folder.File("outbox"), fake.Transport());
    fake.reachable = true;
    client.Work(0);
    std::uint64_t seed = 0;
    ASSERT_TRUE(client.TakeSeed(seed));
    fake.reachable = c.status != 0;
    client.FlightEnded(FlightOnSeed(seed));
    // stderr is captured to check which line the client writes for the answer.
    testing::internal::CaptureStderr();
    client.Work(1000);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(client.Waiting(), c.kept ? 1 : 0) << c.status;
    EXPECT_EQ(std::filesystem::exists(folder.File("outbox")) && !std::filesystem::is_empty(folder.File("outbox")),
              c.kept)
        << c.status;
    // Only a dropped 4xx is reported as refused; 404s are kept and say nothing of refusal.
    const bool dropped = !c.kept && c.status >= 400;
    EXPECT_EQ(said.find("refused") != std::string::npos, dropped) << c.status << ": " << said;
    // A kept 2xx or 3xx answer means something other than the board replied.
    const bool stranger = c.status >= 200 && c.status < 400 && c.kept;
    EXPECT_EQ(said.find("not the board's") != std::string::npos, stranger) << c.status << ": " << said;
    if (c.kept) {
      // Not again before the first wait (at least 3/4 s), and again after it (at most 5/4 s).
      fake.flightStatus = 201;
      fake.flightBody = nullptr;
      fake.reachable = true;
      const int before = fake.Count("POST " + kBoard + "/flights");
      client.Work(1000 + 700);
      EXPECT_EQ(fake.Count("POST " + kBoard + "/flights"), before) << c.status;
      client.Work(1000 + 1300);
      EXPECT_EQ(fake.Count("POST " + kBoard + "/flights"), before + 1) << c.status;
      EXPECT_EQ(client.Waiting(), 0) << c.status;
    }
  }
}

// Follows the waits Work returns: each round advances now by exactly that wait, so each try is
// seen at the moment the client chose.
TEST_F(BoardClientTest, UnansweredFlightsWaitLongerEachTimeAndSurviveARestart) {
  std::vector<std::uint8_t> flight;
  {
    BoardClient client(kBoard, Folder(), board.Transport());
    client.Work(0);
    std::uint64_t seed = 0;
    ASSERT_TRUE(client.TakeSeed(seed));
    flight = FlightOnSeed(seed);
    // Made unreachable after the seed is taken, so every post of the flight fails.
    board.reachable = false;
    client.FlightEnded(flight);
    // The flight's tries, at the times the client asks to be woken.
    std::vector<std::int64_t> tries;
    std::int64_t now = 0;
    while (tries.size() < 12) {
      const int before = board.Count("POST " + kBoard + "/flights");
      const std::int64_t wait = client.Work(now);
      if (board.Count("POST " + kBoard + "/flights") > before) {
        tries.push_back(now);
      }
      // A zero wait would stall this loop, so every round must ask to be woken later.
      ASSERT_GT(wait, 0);
      now += wait;
    }
    for (std::size_t i = 2; i < tries.size(); ++i) {
      const std::int64_t gap = tries[i] - tries[i - 1];
      const std::int64_t previous = tries[i - 1] - tries[i - 2];
      // Once a wait passes 3/4 of five minutes (225000 ms) it may stop growing. Every gap stays at
      // or below 375000 ms, which is 5/4 of five minutes.
      if (previous < 300000 * 3 / 4) {
        EXPECT_GT(gap, previous) << i << ": the waits grow";
      }
      EXPECT_LE(gap, 300000 * 5 / 4) << i << ": at most about five minutes";
    }
    // The first retry comes about a second after the first try.
    EXPECT_GE(tries[1] - tries[0], 750);
    EXPECT_LE(tries[1] - tries[0], 1250);
    EXPECT_EQ(client.Waiting(), 1);
  }
  // The client is gone here, yet the flight's file remains.
  EXPECT_EQ(FilesInOutbox(), 1) << "on disk when the game ends";
  board.reachable = true;
  // A new client reads the flight back from the folder and sends it in its first round.
  BoardClient again(kBoard, Folder(), board.Transport());
  EXPECT_EQ(again.Waiting(), 1);
  again.Work(0);
  ASSERT_FALSE(board.flights.empty());
  EXPECT_EQ(board.flights.back(), flight);
  EXPECT_EQ(again.Waiting(), 0);
  EXPECT_EQ(FilesInOutbox(), 0);
}

// Three seeds are fetched first, at now 0, 1 and 2, so all three flights are on the board's seeds.
TEST_F(BoardClientTest, FlightsWaitWhileSomethingElseAnswersInTheBoardsPlaceWithOneLineSaid) {
  BoardClient client(kBoard, Folder(), board.Transport());
  std::vector<std::vector<std::uint8_t>> sent;
  std::uint64_t seed = 0;
  for (int i = 0; i < 3; ++i) {
    client.Work(i);
    ASSERT_TRUE(client.TakeSeed(seed));
    sent.push_back(FlightOnSeed(seed));
  }
  // A captive portal of the hall's network, then a proxy sending to https.
  board.flightStatus = 200;
  board.flightBody = kPortal;
  for (const auto& flight : sent) {
    client.FlightEnded(flight);
  }
  testing::internal::CaptureStderr();
  const std::string post = "POST " + kBoard + "/flights";
  std::int64_t now = 10;
  // Runs until each of the three flights has been tried four times. After six posts the answer
  // changes to an empty 302.
  for (int round = 0; round < 100 && board.Count(post) < 3 * 4; ++round) {
    if (board.Count(post) >= 3 * 2) {
      board.flightStatus = 302;
      board.flightBody = "";
    }
    now += client.Work(now);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GE(board.Count(post), 3 * 4) << "tried again and again";
  // Waits of about 1, 2 and 4 s, each at least 3/4 of that, come before the fourth tries: 10 +
  // 7000 × 3/4 = 5260 ms.
  EXPECT_GE(now, 10 + (1000 + 2000 + 4000) * 3 / 4) << "the fourth try of each after the usual waits";
  // Twelve strange answers of two kinds still produce a single stderr line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("not the board's"), std::string::npos) << said;
  EXPECT_EQ(client.Waiting(), 3);
  EXPECT_EQ(FilesInOutbox(), 3);

  board.flightStatus = 201;
  board.flightBody = nullptr;
  board.flights.clear();
  // Twenty rounds are enough to send all three once the board answers.
  for (int round = 0; round < 20 && client.Waiting() > 0; ++round) {
    now += client.Work(now);
  }
  EXPECT_EQ(client.Waiting(), 0);
  EXPECT_EQ(FilesInOutbox(), 0);
  // Sorted because only arrival is checked, once each, not the order of sending.
  std::sort(board.flights.begin(), board.flights.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(board.flights, sent) << "each flight reached the board once";
}

// The table is read at the start. It is read again after a flight's answer once kTopGapMs has
// passed, and again kTopFreshMs after that read.
TEST_F(BoardClientTest, TheTopIsShownOnlyWhileTheBoardAnswers) {
  BoardClient client(kBoard, Folder(), board.Transport());
  SharedTop top;
  EXPECT_FALSE(client.Top(top));
  client.Work(0);
  ASSERT_TRUE(client.Top(top));
  EXPECT_EQ(top.count, 1);
  EXPECT_EQ(top.distances[0], 350);
  client.Work(100);
  EXPECT_EQ(board.Count("GET " + kBoard + "/top?n=10"), 1) << "read again after an answer or a while";

  std::uint64_t seed = 0;
  ASSERT_TRUE(client.TakeSeed(seed));
  client.FlightEnded(FlightOnSeed(seed));
  client.Work(200);
  EXPECT_EQ(board.Count("GET " + kBoard + "/top?n=10"), 1) << "at most every few seconds";
  client.Work(200 + BoardClient::kTopGapMs);
  EXPECT_EQ(board.Count("GET " + kBoard + "/top?n=10"), 2) << "after the flight's answer";

  client.Work(200 + BoardClient::kTopGapMs + BoardClient::kTopFreshMs - 1);
  EXPECT_EQ(board.Count("GET " + kBoard + "/top?n=10"), 2);
  client.Work(200 + BoardClient::kTopGapMs + BoardClient::kTopFreshMs);
  EXPECT_EQ(board.Count("GET " + kBoard + "/top?n=10"), 3) << "other stands' flights come in a while";

  // After failed rounds at 10 s and 20 s, Top reports nothing and the local table is used.
  board.reachable = false;
  ASSERT_TRUE(client.TakeSeed(seed));
  client.FlightEnded(FlightOnSeed(seed));
  client.Work(10000);
  client.Work(20000);
  EXPECT_FALSE(client.Top(top)) << "the board went away: the local table";
}

// Every request gets 404 with the case's body: either the board's no-such-board error or a page
// from some other server.
TEST_F(BoardClientTest, ABoardNotMadeYetKeepsTheFlightsAndTheTitleSaysSoUntilItIsMade) {
  const struct {
    const char* answer;  // to every request, with 404
    bool saysNoSuchBoard;
  } cases[] = {{kNoSuchBoard, true}, {kPortal, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ScratchDir folder{"myupo_board_case"};
    FakeBoard fake;
    BoardClient client(kBoard, folder.File("outbox"), fake.Transport());
    client.Work(0);
    std::uint64_t seed = 0;
    ASSERT_TRUE(client.TakeSeed(seed));
    const std::vector<std::uint8_t> flight = FlightOnSeed(seed);
    fake.missing = c.answer;  // the operator took the board away, or another server answers
    client.FlightEnded(flight);
    const std::string post = "POST " + kBoard + "/flights";
    const std::string get = "GET " + kBoard + "/top?n=10";
    std::vector<std::int64_t> tries;
    std::vector<std::int64_t> reads;
    testing::internal::CaptureStderr();
    std::int64_t now = 1000;
    // Almost seven minutes of rounds from 1000 ms, long enough for the five or more tries asserted
    // below.
    while (now < 400000) {
      const int posts = fake.Count(post);
      const int gets = fake.Count(get);
      const std::int64_t wait = client.Work(now);
      if (fake.Count(post) > posts) {
        tries.push_back(now);
      }
      if (fake.Count(get) > gets) {
        reads.push_back(now);
      }
      SharedTop top;
      // Only the board's own error makes Top report an empty table marked noSuchBoard. Another
      // server's 404 leaves Top false once a read has been made.
      if (c.saysNoSuchBoard) {
        ASSERT_TRUE(client.Top(top)) << now;
        EXPECT_TRUE(top.noSuchBoard) << now;
        EXPECT_EQ(top.count, 0) << now;
      } else if (!reads.empty()) {
        EXPECT_FALSE(client.Top(top)) << now << ": someone else's 404, the local table";
      }
      // At least 1 ms per round, so a zero wait cannot stall the loop.
      now += std::max<std::int64_t>(wait, 1);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(client.Waiting(), 1) << "kept for when the board is made";
    EXPECT_TRUE(fake.flights.empty());
    ASSERT_GE(tries.size(), 5u);
    // The first try is in the first round after FlightEnded.
    EXPECT_EQ(tries[0], 1000);
    for (std::size_t i = 2; i < tries.size(); ++i) {
      EXPECT_GT(tries[i] - tries[i - 1], tries[i - 1] - tries[i - 2]) << i << ": the usual growing waits";
    }
    // A 404 is never a refusal, whatever its body.
    EXPECT_EQ(said.find("refused"), std::string::npos) << said;
    if (c.saysNoSuchBoard) {
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_NE(said.find("no board at " + kBoard), std::string::npos) << said;
      // Read every half minute, as when the board answers, to see it made.
      ASSERT_GE(reads.size(), 10u);
      for (std::size_t i = 2; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i] - reads[i - 1], BoardClient::kTopFreshMs) << i;
      }
    }

    // Made: the title shows it within half a minute, and the flight and the
    // next seed go at once, not after the flight's grown wait.
    fake.missing = nullptr;
    const std::int64_t made = now;
    SharedTop top;
    std::int64_t wait = 0;
    // Up to ten minutes of rounds until Top shows the board's real table.
    while (now < made + 10 * 60 * 1000) {
      wait = client.Work(now);
      if (client.Top(top)) {
        break;
      }
      now += std::max<std::int64_t>(wait, 1);
    }
    ASSERT_TRUE(client.Top(top));
    EXPECT_FALSE(top.noSuchBoard);
    EXPECT_EQ(top.count, 1);
    if (c.saysNoSuchBoard) {
      // The next periodic read finds the board, so the title changes within kTopFreshMs.
      EXPECT_LE(now - made, BoardClient::kTopFreshMs);
      // What waited for the board goes at the same moment: in the round that
      // read the top (when its own wait ended then too), or in the next,
      // due at once.
      EXPECT_TRUE(wait == 0 || client.Waiting() == 0) << wait;
      client.Work(now);
      EXPECT_EQ(client.Waiting(), 0);
      ASSERT_EQ(fake.flights.size(), 1u);
      EXPECT_EQ(fake.flights[0], flight);
      EXPECT_TRUE(client.TakeSeed(seed)) << "a seed of the board's again";
    }
  }
}

// Adding five past kMostFlights drops the oldest each time, with one stderr line each. A name
// begins with the 13-digit number passed to OutboxName, so the survivors start at 1797281364138,
// the sixth added.
TEST_F(BoardClientTest, TheOutboxIsBoundedAndKeepsWhatItCannotWrite) {
  {
    Outbox outbox(Folder());
    testing::internal::CaptureStderr();
    for (int i = 0; i < Outbox::kMostFlights + 5; ++i) {
      std::uint8_t id[16] = {};
      id[0] = static_cast<std::uint8_t>(i);
      id[1] = static_cast<std::uint8_t>(i >> 8);
      outbox.Add(OutboxName(1797281364133 + i, id), std::vector<std::uint8_t>(100, 1));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 5);
    EXPECT_EQ(outbox.flights.size(), static_cast<std::size_t>(Outbox::kMostFlights));
    EXPECT_EQ(outbox.flights.front().name.substr(0, 13), "1797281364138") << "the oldest went";
  }
  // The folder holds exactly the flights kept in memory.
  EXPECT_EQ(FilesInOutbox(), Outbox::kMostFlights);
  {
    // A new Outbox reads the folder back oldest first.
    Outbox outbox(Folder());
    EXPECT_EQ(outbox.flights.size(), static_cast<std::size_t>(Outbox::kMostFlights));
    EXPECT_EQ(outbox.flights.front().name.substr(0, 13), "1797281364138") << "oldest first after a restart";
    testing::internal::CaptureStderr();
    std::uint8_t id[16] = {9};
    // A flight this big is kept whole, and Bytes stays within kMostBytes.
    outbox.Add(OutboxName(1797281369999, id), std::vector<std::uint8_t>(Outbox::kMostBytes - 150 * 100, 2));
    testing::internal::GetCapturedStderr();
    EXPECT_LE(outbox.Bytes(), Outbox::kMostBytes);
    EXPECT_EQ(outbox.flights.back().bytes.size(), Outbox::kMostBytes - 150 * 100);
  }

  // A file where the folder should be: flights stay in memory until it goes.
  const std::string blocked = dir.File("blocked");
  std::ofstream(blocked) << "x";
  // The path is a file, so Add keeps the flight in memory and WriteWaiting fails. Once the file is
  // removed, WriteWaiting writes the flight into a new folder there.
  Outbox outbox(blocked);
  std::uint8_t id[16] = {1};
  outbox.Add(OutboxName(1797281364133, id), {1, 2, 3});
  EXPECT_FALSE(outbox.flights.front().onDisk);
  EXPECT_FALSE(outbox.WriteWaiting());
  std::filesystem::remove(blocked);
  EXPECT_TRUE(outbox.WriteWaiting());
  EXPECT_TRUE(std::filesystem::is_regular_file(blocked + "/" + outbox.flights.front().name));

  // Links and odd names in the folder are not the outbox's.
  std::filesystem::create_symlink(dir.File("elsewhere.myr"),
                                  blocked + "/1797281364134-" + std::string(32, 'a') + ".myr");
  std::ofstream(blocked + "/notes.txt") << "x";
  // Only the real flight file is read. The link, though named like a flight, and notes.txt are
  // skipped.
  Outbox read(blocked);
  ASSERT_EQ(read.flights.size(), 1u);
  EXPECT_EQ(read.flights.front().bytes, (std::vector<std::uint8_t>{1, 2, 3}));

  // Nor is a folder reached through a link in the outbox's place.
  const std::string linked = dir.File("linked");
  // blocked now holds the flight, the link and notes.txt, the three entries counted below.
  std::filesystem::create_directory_symlink(blocked, linked);
  // Through the directory link the Outbox neither reads the flight nor writes a new one.
  Outbox throughLink(linked);
  EXPECT_TRUE(throughLink.flights.empty());
  throughLink.Add(OutboxName(1797281364135, id), {4});
  EXPECT_FALSE(throughLink.flights.back().onDisk);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(blocked), {}), 3) << "nothing added there";
}

// Each temporary file is checked as a whole flight. Complete ones are renamed to the name after
// the prefix and queued; cut or damaged ones are removed.
TEST_F(BoardClientTest, AWholeFlightLeftUnderItsTemporaryNameIsQueuedAndACutOneRemoved) {
  // A power cut after a flight was written but before its rename reached the
  // disk, or while it was being written.
  const std::vector<std::uint8_t> whole = FlightOnSeed(0x1000);
  std::vector<std::uint8_t> flipped = whole;
  // One bit changed past the fixed header, so the bytes no longer read as a whole flight.
  flipped[kReplayFixedBytes + 3] ^= 1;
  std::uint8_t id[16] = {};
  const auto name = [&](int i) {
    id[0] = static_cast<std::uint8_t>(i);
    return OutboxName(1797281364133 + i, id);
  };
  const struct {
    std::string file;
    std::vector<std::uint8_t> bytes;
    bool queued;  // under the name after the temporary prefix
  } cases[] = {
      {".tmp-outbox-" + name(1), whole, true},
      {".tmp-outbox-" + name(2), std::vector<std::uint8_t>(whole.begin(), whole.end() - 1), false},
      {".tmp-outbox-" + name(3), std::vector<std::uint8_t>(whole.begin(), whole.begin() + kReplayFixedBytes), false},
      {".tmp-outbox-" + name(4), {}, false},
      {".tmp-outbox-" + name(5), flipped, false},
      {".tmp-outbox-" + name(6), FlightOnSeed(0x1001), true},
      {".tmp-outbox-notes.myr", whole, false},
      {name(7), whole, true},
  };
  std::filesystem::create_directory(Folder());
  for (const auto& c : cases) {
    std::ofstream(Folder() + "/" + c.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
  }

  // A second start must find the same three flights and nothing left to recover.
  for (int start = 0; start < 2; ++start) {
    Outbox outbox(Folder());
    std::vector<std::string> queued;
    for (const OutboxFlight& flight : outbox.flights) {
      queued.push_back(flight.name);
      EXPECT_TRUE(flight.onDisk) << flight.name;
    }
    std::vector<std::string> expected;
    for (const auto& c : cases) {
      if (c.queued) {
        // Strips the 12-character .tmp-outbox- prefix.
        const std::string proper = c.file.substr(c.file.starts_with(".tmp-outbox-") ? 12 : 0);
        expected.push_back(proper);
        std::ifstream in(Folder() + "/" + proper, std::ios::binary);
        const std::vector<std::uint8_t> onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(onDisk, c.bytes) << proper << ", start " << start;
      }
      // No temporary file survives a start, whether renamed or removed, including the oddly named
      // one.
      EXPECT_FALSE(std::filesystem::exists(Folder() + "/" + c.file) && c.file.starts_with(".tmp-outbox-"))
          << c.file << ", start " << start;
    }
    EXPECT_EQ(queued, expected) << "oldest first, start " << start;
    // Flights 1, 6 and 7, oldest first.
    ASSERT_EQ(outbox.flights.size(), 3u);
    EXPECT_EQ(outbox.flights[1].bytes, FlightOnSeed(0x1001));
    EXPECT_EQ(FilesInOutbox(), 3) << "start " << start;
  }
}

}  // namespace
