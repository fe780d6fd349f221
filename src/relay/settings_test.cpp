/*
 * Checks the relay settings at three levels: the parsing of JSON text, the list of fallback ports,
 * and a real relay start that leaves its settings on disk and its address in the app state. The
 * start tests share a fixture that points the data directory at a temporary one, and they bind
 * real loopback ports.
 */
#include "relay/settings.h"

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "app/app.h"
#include "relay/start.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

TEST(RelaySettings, OnlySoundSettingsAreAccepted) {
  // Sixteen digits is the shortest token accepted; the cases with 15 digits and with a final g
  // each miss the rule by one character.
  const std::string t16 = "0123456789ABCDEF";
  const std::vector<std::pair<std::string, std::optional<RelayConfig>>> cases = {
      {R"({"port":23456,"token":"0123456789abcdef0123456789abcdef"})",
       RelayConfig{23456, "0123456789abcdef0123456789abcdef"}},
      {R"({"token":")" + t16 + R"(","port":1024,"extra":[1]})", RelayConfig{1024, t16}},
      {R"({"port":1023,"token":")" + t16 + "\"}", std::nullopt},
      {R"({"port":65536,"token":")" + t16 + "\"}", std::nullopt},
      {R"({"port":2000.5,"token":")" + t16 + "\"}", std::nullopt},
      {R"({"port":"2000","token":")" + t16 + "\"}", std::nullopt},
      {R"({"port":2000,"token":"0123456789ABCDE"})", std::nullopt},
      {R"({"port":2000,"token":"0123456789ABCDEg"})", std::nullopt},
      {R"({"port":2000,"token":12345678901234567890})", std::nullopt},
      {R"({"port":2000,"port":2001,"token":")" + t16 + "\"}", std::nullopt},
      {R"({"port":2000})", std::nullopt},
      {R"([2000,"x"])", std::nullopt},
      {"{", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_relay_json(text), expected) << text;
}

TEST(RelaySettings, CandidatePortsWrapAndEndWithTheSystemsChoice) {
  // 65500 + 7 * 5 = 65535 is the last sum that fits; the six after it wrap to 6 through 41 and are
  // dropped, leaving six ports and the 0.
  EXPECT_EQ(candidate_ports(65500), (std::vector<std::uint16_t>{65500, 65507, 65514, 65521, 65528, 65535, 0}));
  EXPECT_EQ(candidate_ports(20000).size(), 13u);
  EXPECT_EQ(candidate_ports(20000)[11], 20077);
}

struct RelayStart : ::testing::Test {
  testing::TempDir dir;
  testing::ScopedEnv env;
  App app{1};
  // This body runs after app is constructed, but before a test calls start_local_relay.
  RelayStart() { env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", dir.path().string()); }
  std::string relay_json() {
    std::ifstream in(dir.path() / "relay.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(RelayStart, NewSettingsAreMadeWrittenAndPublished) {
  auto server = start_local_relay(app, RelayBases{"http://127.0.0.1:1/v1", "http://127.0.0.1:1"});
  ASSERT_TRUE(server);
  std::smatch m;
  std::string text = relay_json();
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"re(\{"port":(\d+),"token":"([0-9a-f]{32})"\})re"))) << text;
  int port = std::stoi(m[1]);
  EXPECT_GE(port, 20000);
  // The written port may be a fallback, up to 7 * 11 = 77 above the one drawn.
  EXPECT_LE(port, 49999 + 77);
  EXPECT_EQ(port, server->port());
  struct stat st{};
  stat((dir.path() / "relay.json").c_str(), &st);
  // The mask keeps the permission bits; st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  stat(dir.path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(app.state.local_relay_base.get(), fmt::format("http://127.0.0.1:{}/{}/v1", port, std::string(m[2])));
  auto state = app.state.relay_state.get();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->port, port);
  EXPECT_TRUE(relay_running.load());
  server->stop();
}

TEST_F(RelayStart, ABusyPortMovesToANeighbourAndIsWrittenBack) {
  namespace net = boost::asio;
  net::io_context io;
  // Port 0 lets the system choose a free port, and the open acceptor keeps it occupied while the
  // relay starts.
  net::ip::tcp::acceptor busy(io, {net::ip::make_address("127.0.0.1"), 0});
  const auto taken = busy.local_endpoint().port();
  const std::string token = "0123456789ABCDEF";
  std::ofstream(dir.path() / "relay.json") << fmt::format(R"({{"port":{},"token":"{}","note":1}})", taken, token);

  auto server = start_local_relay(app, RelayBases{});
  ASSERT_TRUE(server);
  EXPECT_NE(server->port(), taken);
  // The token survives and the note key is gone, since the file is rewritten from the config's two
  // fields.
  EXPECT_EQ(relay_json(), fmt::format(R"({{"port":{},"token":"{}"}})", server->port(), token));
  EXPECT_EQ(app.state.relay_state.get()->token, token);
  server->stop();
}

}  // namespace
}  // namespace zevo
