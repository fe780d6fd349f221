/*
 * Checks the cut to five and the newest-first order: of 20 records with at 0 to 19, those shown
 * run from 19 down to 15.
 */
#include "relay/info.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(RelayInfo, ShowsTheNewestFiveRecordsNewestFirst) {
  std::vector<RelayRecord> records(20);
  for (int i = 0; i < 20; ++i) records[i].at = i;
  records[19].first_ms = 1500;
  records[19].error = "中途断了";
  Json info = relay_info_json(true, false, records);
  EXPECT_EQ(info["ready"], true);
  EXPECT_EQ(info["via_local"], false);
  ASSERT_EQ(info["recent"].size(), 5u);
  EXPECT_EQ(info["recent"][0]["at"], 19);
  EXPECT_EQ(info["recent"][0]["first_ms"], 1500);
  EXPECT_EQ(info["recent"][0]["error"], "中途断了");
  EXPECT_EQ(info["recent"][4]["at"], 15);
  // Without records, recent is still an empty array, not null.
  EXPECT_EQ(relay_info_json(false, true, {}).dump(), R"({"ready":false,"via_local":true,"recent":[]})");
}

}  // namespace
}  // namespace zevo
