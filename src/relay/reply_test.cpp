/*
 * Drives SseReply with hand-written service events and a client that can leave, then checks the
 * frames sent and the record left behind. The last test covers the record ring by itself: its
 * limit, its order and errors added after the push.
 */
#include "relay/reply.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace zevo {
namespace {

// A client that takes `room` chunks and then goes away.
struct Client : ChunkSink {
  // With the default the client never leaves; 0 makes the very first send fail.
  std::size_t room = SIZE_MAX;
  std::vector<std::string> got;
  bool send(std::string chunk) override {
    if (got.size() >= room) return false;
    got.push_back(std::move(chunk));
    return true;
  }
};

// The event name is a filler, as feed() goes by the type inside the data.
std::string event(const Json& e) { return "event: x\ndata: " + e.dump() + "\n\n"; }

// Opens a text block and sends one delta but no stop, so a reply fed only this is still
// unfinished.
const std::string kText = event({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}}}}) +
                          event({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", "hi"}}}});
const std::string kEnd = event({{"type", "content_block_stop"}, {"index", 0}}) + event({{"type", "message_stop"}});

SseReply new_reply() {
  RelayRecord record;
  record.model = "claude-x";
  return SseReply(SseConverter("claude-x", {}, {}, "abc"), record, std::chrono::steady_clock::now());
}

TEST(SseReply, AsksForNoMoreOnceTheResponseIsComplete) {
  SseReply reply = new_reply();
  Client client;
  EXPECT_TRUE(reply.opening().starts_with("event: response.created\n"));
  EXPECT_TRUE(reply.hold(kText));
  EXPECT_TRUE(reply.send_held(client));
  // message_stop completes the response, so hold() returns false, yet the frames it just produced
  // are still held and must be sent.
  EXPECT_FALSE(reply.hold(kEnd));
  EXPECT_TRUE(reply.send_held(client));
  ASSERT_TRUE(reply.final_response());
  EXPECT_EQ(Json::parse(*reply.final_response())["output"][0]["content"][0]["text"], "hi");
  // opening() only returns its frame and sends nothing, so the two chunks come from the two
  // send_held() calls.
  EXPECT_EQ(client.got.size(), 2u);  // one chunk per send
  RelayRecord record = reply.finish();
  EXPECT_EQ(record.status, 200);
  EXPECT_EQ(record.model, "claude-x");
  EXPECT_EQ(record.error, std::nullopt);
  EXPECT_TRUE(record.first_ms);
}

TEST(SseReply, BreakOffAndClientLeavingAreRecordedDifferently) {
  SseReply cut = new_reply();
  Client client;
  EXPECT_TRUE(cut.hold(kText));
  EXPECT_TRUE(cut.send_held(client));
  EXPECT_FALSE(cut.final_response());
  // The client took everything and the converter never finished, so finish() blames the service.
  EXPECT_EQ(cut.finish().error, "中途断了");

  SseReply left = new_reply();
  Client leaving;
  leaving.room = 0;
  EXPECT_TRUE(left.hold(kText));
  EXPECT_FALSE(left.send_held(leaving)) << "nothing more is read for a client that has gone";
  // Fails at once because client_gone_ stays set; the sink is not asked again.
  EXPECT_FALSE(left.send_held(leaving));
  RelayRecord record = left.finish();
  EXPECT_EQ(record.status, 200);
  // The response is just as incomplete as in the first half, but the client left first, so no
  // break-off is recorded.
  EXPECT_EQ(record.error, std::nullopt);
}

TEST(RecordRing, KeepsTheNewestTwentyOldestFirst) {
  RecordRing ring;
  std::vector<std::uint64_t> numbers;
  for (int i = 1; i <= 25; ++i) {
    RelayRecord r;
    r.at = i;
    numbers.push_back(ring.push(r));
  }
  // A record failed after it was pushed keeps its first error; one the ring no longer keeps changes nothing.
  ring.fail(numbers[2], "gone");
  // Numbers start at 0, so numbers[6] is 6, the record with at 7. After 25 pushes the oldest kept
  // number is 5, which puts it at index 1.
  ring.fail(numbers[6], "late");
  ring.fail(numbers[6], "later");
  auto records = relay_records(ring);
  EXPECT_EQ(std::ranges::count_if(records, [](const RelayRecord& r) { return r.error.has_value(); }), 1);
  EXPECT_EQ(records[1].error, "late");
  ASSERT_EQ(records.size(), 20u);
  // The 25 pushes dropped the records with at 1 to 5.
  EXPECT_EQ(records.front().at, 6);
  EXPECT_EQ(records.back().at, 25);
  EXPECT_EQ(record_json(records.back()).dump(),
            R"({"at":25,"model":"","status":0,"first_ms":null,"total_ms":0,"input":0,"cache_read":0,"cache_write":0,"output":0,"error":null})");
}

}  // namespace
}  // namespace zevo
