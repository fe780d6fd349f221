#include "relay/reply.h"

#include <deque>

#include <gtest/gtest.h>

namespace zevo {
namespace {

// An upstream body made of given chunks, then an end or a failure.
struct ScriptedBody : ChunkSource {
  std::deque<std::string> chunks;
  Read last = Read::end;
  int reads = 0;
  Read next(std::string& chunk) override {
    ++reads;
    if (chunks.empty()) return last;
    chunk = std::move(chunks.front());
    chunks.pop_front();
    return Read::chunk;
  }
};

// A client that takes `room` chunks and then goes away.
struct Client : ChunkSink {
  std::size_t room = SIZE_MAX;
  std::vector<std::string> got;
  bool send(std::string chunk) override {
    if (got.size() >= room) return false;
    got.push_back(std::move(chunk));
    return true;
  }
};

std::string event(const Json& e) { return "event: x\ndata: " + e.dump() + "\n\n"; }

const std::string kText = event({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}}}}) +
                          event({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", "hi"}}}});
const std::string kEnd = event({{"type", "content_block_stop"}, {"index", 0}}) + event({{"type", "message_stop"}});

std::optional<Json> pump(ScriptedBody& body, Client& client, RecordRing& ring) {
  RelayRecord record;
  record.model = "claude-x";
  return relay_sse_forward(SseConverter("claude-x", {}, {}, "abc"), body, record, std::chrono::steady_clock::now(),
                           ring, client);
}

TEST(SseForward, StopsReadingOnceTheResponseIsComplete) {
  ScriptedBody body;
  body.chunks = {kText, kEnd, "data: {\"type\":\"never read\"}\n\n"};
  Client client;
  RecordRing ring;
  auto final_event = pump(body, client, ring);
  ASSERT_TRUE(final_event);
  EXPECT_EQ((*final_event)["response"]["output"][0]["content"][0]["text"], "hi");
  EXPECT_EQ(body.reads, 2);
  ASSERT_EQ(client.got.size(), 3u);
  EXPECT_TRUE(client.got[0].starts_with("event: response.created\n"));
  auto records = relay_records(ring);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, 200);
  EXPECT_EQ(records[0].model, "claude-x");
  EXPECT_EQ(records[0].error, std::nullopt);
  EXPECT_TRUE(records[0].first_ms);
}

TEST(SseForward, BreakOffAndClientLeavingAreRecordedDifferently) {
  for (auto last : {ChunkSource::Read::failed, ChunkSource::Read::end}) {
    ScriptedBody body;
    body.chunks = {kText};
    body.last = last;
    Client client;
    RecordRing ring;
    EXPECT_FALSE(pump(body, client, ring));
    EXPECT_EQ(relay_records(ring).at(0).error, "中途断了");
  }
  ScriptedBody body;
  body.chunks = {kText, kText, kEnd};
  Client client;
  client.room = 1;  // takes the opening frame, then leaves
  RecordRing ring;
  EXPECT_FALSE(pump(body, client, ring));
  EXPECT_EQ(body.reads, 1);  // nothing more is read from the service
  auto record = relay_records(ring).at(0);
  EXPECT_EQ(record.status, 200);
  EXPECT_EQ(record.error, std::nullopt);
}

TEST(ForwardPump, CopiesChunksUntilTheBodyOrTheClientEnds) {
  ScriptedBody body;
  body.chunks = {"a", "", "b"};
  body.last = ChunkSource::Read::failed;
  Client client;
  relay_forward_pump(body, client);
  EXPECT_EQ(client.got, (std::vector<std::string>{"a", "b"}));

  ScriptedBody long_body;
  long_body.chunks = {"1", "2", "3", "4"};
  Client leaving;
  leaving.room = 2;
  relay_forward_pump(long_body, leaving);
  EXPECT_EQ(long_body.reads, 3);
}

TEST(RecordRing, KeepsTheNewestTwentyOldestFirst) {
  RecordRing ring;
  for (int i = 1; i <= 25; ++i) {
    RelayRecord r;
    r.at = i;
    push_relay_record(ring, r);
  }
  auto records = relay_records(ring);
  ASSERT_EQ(records.size(), 20u);
  EXPECT_EQ(records.front().at, 6);
  EXPECT_EQ(records.back().at, 25);
  EXPECT_EQ(record_json(records.back()).dump(),
            R"({"at":25,"model":"","status":0,"first_ms":null,"total_ms":0,"input":0,"cache_read":0,"cache_write":0,"output":0,"error":null})");
}

}  // namespace
}  // namespace zevo
