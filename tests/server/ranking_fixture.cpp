/*
 * Runs a PostgreSQL cluster of the test's own through the installed PostgreSQL programs, and the
 * ranking server as a child process. Run spawns a command and waits for its exit code, and AsOwner
 * puts runuser in front when the test runs as root. TestCluster::Make chooses bin, sets root and
 * port, runs initdb and then Start, so it must come before Start, Stop and Url, which all reuse
 * those fields. TestServer::Launch spawns the server with its standard output on a pipe, Start
 * reads the port from the first line there, and Stop or Kill signal the child, reap it and reset
 * pid.
 */
#include "server/ranking_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "replay/replay_file.h"

extern char** environ;

namespace {

// Blocks until the command ends and gives its exit code, or -1 when it could not be spawned or a
// signal ended it; the strings are copied because posix_spawnp takes mutable char pointers.
int Run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  std::vector<std::string> copy = command;
  for (std::string& arg : copy) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is dropped: a failing program's standard error still reaches the test's
  // log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> AsOwner(bool root, std::vector<std::string> command) {
  if (root) {
    command.insert(command.begin(), {"runuser", "-u", "postgres", "--"});
  }
  return command;
}

}  // namespace

bool TestCluster::Make(std::string& why) {
  // bin ends as the last entry the iterator yields, so with several versions installed any one of
  // them may be chosen.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
    bin = (entry.path() / "bin").string();
  }
  if (bin.empty() || !std::filesystem::exists(bin + "/initdb")) {
    why = "PostgreSQL is not installed";
    return false;
  }
  root = geteuid() == 0;
  // initdb runs as postgres and must be able to create the data folder inside scratch.
  if (root && Run({"chown", "postgres", scratch.path.string()}) != 0) {
    why = "cannot give the scratch folder to postgres";
    return false;
  }
  // A port of its own per process, so test binaries run side by side.
  port = 40000 + static_cast<int>(getpid() % 20000);
  if (Run(AsOwner(root, {bin + "/initdb", "-D", scratch.File("data"), "-A", "trust", "-U", "postgres", "-N"})) != 0) {
    why = "initdb failed";
    return false;
  }
  if (!Start()) {
    why = "the cluster did not start (see " + scratch.File("log") + ")";
    return false;
  }
  return true;
}

bool TestCluster::Start() {
  // The socket is made in the scratch folder and listen_addresses='' opens no TCP port, so the
  // port only names the socket; e.g. pid 123456 gives 40000 + 3456 = 43456.
  const std::string options = "-k " + scratch.path.string() + " -p " + std::to_string(port) +
                              " -c listen_addresses='' -c fsync=off -c max_connections=60";
  return Run(AsOwner(root, {bin + "/pg_ctl", "-D", scratch.File("data"), "-l", scratch.File("log"), "-w", "-o", options,
                            "start"})) == 0;
}

void TestCluster::Stop(const std::string& mode) {
  Run(AsOwner(root, {bin + "/pg_ctl", "-D", scratch.File("data"), "-m", mode, "-w", "stop"}));
}

std::string TestCluster::Url() const {
  // A host that is a directory makes libpq connect over the Unix socket in it, the one Start's -k
  // put there.
  return "host=" + scratch.path.string() + " port=" + std::to_string(port) + " user=postgres dbname=postgres";
}

int TestServer::Launch(const std::string& databaseUrl, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) {
    return -1;
  }
  // --port 0 lets the server pick a free port, and args follow these options; posix_spawn does no
  // PATH search, so the server's path must be complete.
  std::vector<std::string> command = {MYUPO_RANKING_SERVER, "--database", databaseUrl, "--address",
                                      "127.0.0.1",          "--port",     "0"};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : command) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end is closed so reads see end of file once the server exits; the caller
  // owns and closes the returned read end.
  close(out[1]);
  if (!spawned) {
    close(out[0]);
    pid = -1;
    return -1;
  }
  return out[0];
}

bool TestServer::Start(const std::string& databaseUrl, const std::vector<std::string>& args) {
  const int out = Launch(databaseUrl, args);
  if (out < 0) {
    return false;
  }
  // "myupo-ranking: listening on 127.0.0.1:PORT"
  std::string line;
  char c = 0;
  pollfd wait{out, POLLIN, 0};
  while (line.size() < 200 && poll(&wait, 1, 20000) == 1 && read(out, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  close(out);
  const std::size_t colon = line.rfind(':');
  port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  return port > 0;
}

int TestServer::Stop() {
  if (pid <= 0) {
    return -1;
  }
  // waitpid blocks until the server exits, so a server that ignores SIGTERM stalls the test here.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TestServer::Kill() {
  if (pid <= 0) {
    return;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

void FixChecksum(std::vector<std::uint8_t>& replay) {
  // The last four bytes hold the CRC-32 of all bytes before them, low byte first: a CRC of
  // 0x11223344 is written 44 33 22 11. The replay must have at least four bytes.
  const std::uint32_t crc = Crc32(replay.data(), replay.size() - 4);
  for (int i = 0; i < 4; ++i) {
    replay[replay.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
}

std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  // A file that cannot be opened gives an empty vector.
  std::ifstream file(std::string(MYUPO_SOURCE_DIR) + "/tests/fixtures/replays/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
