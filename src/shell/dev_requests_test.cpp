#include "shell/dev_requests.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(DevRequests, RecordingLengthAndClicksAndWindowNumbers) {
  struct Rec {
    std::string_view text, name;
    double seconds;
  };
  for (auto [text, name, seconds] : {Rec{"intro", "intro", 10}, Rec{"intro 0.5", "intro", 1}, Rec{"intro 600", "intro", 60},
                                     Rec{"intro 3", "intro", 3}, Rec{"intro abc", "intro", 10}, Rec{"", "", 10}}) {
    auto rec = parse_rec_request(text);
    EXPECT_EQ(rec.name, name) << text;
    EXPECT_EQ(rec.seconds, seconds) << text;
  }
  EXPECT_EQ(parse_click_request("10 20"), (std::pair{10.0, 20.0}));
  EXPECT_EQ(parse_click_request("x 10\n20 y"), (std::pair{10.0, 20.0}));
  EXPECT_FALSE(parse_click_request("10 20 30"));
  EXPECT_FALSE(parse_click_request("10"));
  EXPECT_EQ(parse_window_number(" 2097166\n"), 2097166u);
  EXPECT_EQ(parse_window_number("-5"), 0u);
  EXPECT_EQ(parse_window_number("99999999999"), 0u);
}

}  // namespace
}  // namespace zevo
