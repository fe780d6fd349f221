/*
 * Checks the date-time parser and the status-lite reader: accepted forms, rejected documents,
 * limits on entry values and the freshness rule. Documents are built as JSON values and dumped to
 * text, so each case goes through the real parser. A fixed current time keeps the ages exact.
 */
#include "modelstatus/status_lite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/rfc3339.h"

namespace zevo {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

// Formats in UTC, matching the literal Z; local time would shift each age by the zone offset.
std::string iso(std::int64_t unix) {
  std::time_t t = unix;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// By default the document is 60 seconds old and thus fresh; passing nullopt leaves out
// "checked_at" so that entry times count.
Json doc_with(Json models, std::optional<std::int64_t> checked_at = kNow - 60) {
  Json d = {{"schema", 1}, {"models", std::move(models)}};
  if (checked_at) d["checked_at"] = iso(*checked_at);
  return d;
}

TEST(Rfc3339, AcceptsTheUsualFormsAndRejectsTheRest) {
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00Z"), 0);
  // Lower-case letters are allowed and the fraction is cut off, not rounded: .987 still gives
  // second 31.
  EXPECT_EQ(parse_rfc3339("2026-12-16t05:27:31.987z"), parse_rfc3339("2026-12-16T05:27:31Z"));
  // A blank may replace the T, and the offset is subtracted: 07:27:31 at +02:00 is 05:27:31 UTC.
  EXPECT_EQ(parse_rfc3339("2026-12-16 07:27:31+02:00"), parse_rfc3339("2026-12-16T05:27:31Z"));
  EXPECT_EQ(parse_rfc3339("1969-12-31T23:59:59-00:00"), -1);
  EXPECT_EQ(parse_rfc3339("2024-02-29T00:00:00Z"), 1709164800);
  // Among these are a missing zone, 29 February in a common year, hour 24, a point without digits,
  // a trailing blank and an offset without its colon.
  for (const char* bad : {"", "2026-12-16", "2026-12-16T05:27:31", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
                          "2026-12-16T24:00:00Z", "2026-12-16T05:27:31.Z", "2026-12-16T05:27:31Z ",
                          "2026-12-16T05:27:31+0200"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

TEST(StatusLite, StatusWordsAreExact) {
  EXPECT_EQ(status_level("operational"), StatusLevel::ok);
  EXPECT_EQ(status_level("partial"), StatusLevel::slow);
  EXPECT_EQ(status_level("disabled"), StatusLevel::down);
  EXPECT_EQ(status_level("Operational"), StatusLevel::unknown);
  EXPECT_EQ(status_level(""), StatusLevel::unknown);
}

TEST(StatusLite, RejectsDocumentsThatAreNotSchemaOne) {
  // The schema must be the integer 1, so the text "1" and the float 1.0 fail as well as 2.
  for (const char* text : {"not json", "[]", R"({"schema":2,"models":[]})", R"({"schema":"1","models":[]})",
                           R"({"schema":1.0,"models":[]})", R"({"schema":1})", R"({"schema":1,"models":{}})"}) {
    EXPECT_FALSE(parse_status_lite(text, kNow)) << text;
  }
  // An empty list is a valid document and yields an empty map, not none.
  EXPECT_EQ(parse_status_lite(R"({"schema":1,"models":[]})", kNow)->size(), 0u);
}

TEST(StatusLite, ReadsEntryValuesWithinTheirLimits) {
  // The pairs around the limits are an id of 80 and 81 bytes and a percentage of 100 and 100.5; id
  // "a" appears twice to test replacement.
  Json models = Json::array({
      {{"id", "a"}, {"status", "operational"}, {"first_token_ms", 900}, {"availability_pct", 100},
       {"availability_checks", 5000000000LL}},
      {{"id", "b"}, {"status", "outage"}, {"first_token_ms", 12.5}, {"availability_pct", 100.5},
       {"availability_checks", -1}},
      {{"id", "c"}, {"status", 3}, {"availability_pct", -1}, {"first_token_ms", -4}},
      {{"id", ""}, {"status", "operational"}},
      {{"id", std::string(81, 'x')}, {"status", "operational"}},
      {{"id", std::string(80, 'y')}, {"status", "degraded"}},
      {{"id", "a"}, {"status", "degraded"}, {"availability_pct", 99.5}},
  });
  auto map = parse_status_lite(doc_with(models).dump(), kNow);
  ASSERT_TRUE(map);
  // Of seven entries, the empty and the 81-byte id are skipped and the two "a" entries share one
  // place.
  EXPECT_EQ(map->size(), 4u);  // a, b, c and the 80-byte id
  EXPECT_EQ(map->at("a").state, StatusLevel::slow);  // the later entry replaces the earlier
  EXPECT_EQ(map->at("a").availability_pct, 99.5);
  const ModelStatus& b = map->at("b");
  EXPECT_EQ(b.state, StatusLevel::down);
  // 12.5 is not an integer, 100.5 is above the range and -1 is negative, yet the entry and its
  // state remain.
  EXPECT_FALSE(b.first_token_ms || b.availability_pct || b.availability_checks);
  EXPECT_EQ(map->at("c").state, StatusLevel::unknown);
  EXPECT_TRUE(map->contains(std::string(80, 'y')));

  // Parsed alone, since the later "a" would replace it. The count is capped at the 32-bit maximum,
  // and the integer 100 prints as 100.0 because it is stored as a double.
  auto first = parse_status_lite(doc_with(Json::array({models[0]})).dump(), kNow);
  EXPECT_EQ(model_status_to_json(first->at("a")).dump(),
            R"({"state":"ok","first_token_ms":900,"availability_pct":100.0,"availability_checks":4294967295})");
  EXPECT_EQ(model_status_to_json(ModelStatus{}).dump(),
            R"({"state":"unknown","first_token_ms":null,"availability_pct":null,"availability_checks":null})");
}

TEST(StatusLite, TheDocumentTimeDecidesFreshnessOverEntryTimes) {
  // The entry's own time is always kNow, so the unknown result at 4201 can only come from the
  // document's time.
  Json entry = {{"id", "m"}, {"status", "operational"}, {"availability_pct", 90}, {"checked_at", iso(kNow)}};
  auto at_age = [&](std::int64_t age) {
    return parse_status_lite(doc_with(Json::array({entry}), kNow - age).dump(), kNow)->at("m");
  };
  EXPECT_EQ(at_age(4200).state, StatusLevel::ok);
  ModelStatus old = at_age(4201);
  EXPECT_EQ(old.state, StatusLevel::unknown);
  // The percentage goes too: a stale entry is reset as a whole, not just in its state.
  EXPECT_FALSE(old.availability_pct);
  EXPECT_EQ(at_age(-600).state, StatusLevel::ok);  // a time ahead of the clock counts as current

  // Without a document time each entry is judged by its own.
  Json stale = {{"id", "s"}, {"status", "operational"}, {"checked_at", iso(kNow - 5000)}};
  // With neither a document time nor its own, this entry cannot be shown to be fresh and comes out
  // unknown.
  Json bare = {{"id", "n"}, {"status", "operational"}};
  auto map = parse_status_lite(doc_with(Json::array({entry, stale, bare}), std::nullopt).dump(), kNow);
  EXPECT_EQ(map->at("m").state, StatusLevel::ok);
  EXPECT_EQ(map->at("s").state, StatusLevel::unknown);
  EXPECT_EQ(map->at("n").state, StatusLevel::unknown);
}

}  // namespace
}  // namespace zevo
