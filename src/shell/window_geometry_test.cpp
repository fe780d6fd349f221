/*
 * Checks the mode table by name and the placing of resized frames, the latter as a table of cases
 * with the expected rectangle worked out by hand.
 */
#include "shell/window_geometry.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(WindowGeometry, ModesByExactName) {
  EXPECT_EQ(find_window_mode("login")->width, 400);
  EXPECT_EQ(find_window_mode("register")->height, 720);
  auto main = find_window_mode("main");
  EXPECT_EQ(main->width, 1100);
  EXPECT_TRUE(main->resizable);
  EXPECT_EQ(main->min_width, 980);
  EXPECT_EQ(main->min_height, 640);
  // The match is exact: case, an empty name and a trailing space each make it fail.
  for (std::string_view wrong : {"Main", "", "LOGIN", "main "}) EXPECT_FALSE(find_window_mode(wrong)) << wrong;
}

TEST(WindowGeometry, FitKeepsCentreThenStaysInTheWorkArea) {
  Rect screen{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    Rect frame;
    int w, h;
    std::optional<Rect> area;
    Rect want;
  };
  for (const auto& c : {
           // The centre is 760 + 200 = 960 and 260 + 280 = 540, so the new corner is 960 - 550 =
           // 410 and 540 - 360 = 180. Near the right edge the centre 1900 would give 1350, which
           // is pulled back to 1920 - 1100 = 820.
           Case{"login to main, centred", {760, 260, 400, 560}, 1100, 720, screen, {410, 180, 1100, 720}},
           Case{"main to login, centred", {410, 180, 1100, 720}, 400, 560, screen, {760, 260, 400, 560}},
           Case{"near the right edge", {1700, 100, 400, 560}, 1100, 720, screen, {820, 20, 1100, 720}},
           Case{"near the top left", {-50, -20, 400, 560}, 1100, 720, screen, {0, 0, 1100, 720}},
           Case{"wider than the area", {0, 0, 400, 560}, 1100, 720, Rect{100, 0, 800, 1080}, {100, 0, 1100, 720}},
           Case{"taller than the area", {0, 100, 400, 560}, 400, 720, Rect{0, 30, 1920, 600}, {0, -90, 400, 720}},
           Case{"no screen", {100, 100, 400, 560}, 1100, 720, std::nullopt, {-250, 20, 1100, 720}},
       }) {
    Rect got = fit_frame(c.frame, c.w, c.h, c.area);
    // Rect has no comparison of its own, so the fields are compared as tuples.
    EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height), std::tie(c.want.x, c.want.y, c.want.width, c.want.height))
        << c.what;
  }
}

}  // namespace
}  // namespace zevo
