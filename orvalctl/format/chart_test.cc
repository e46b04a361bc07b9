#include "orvalctl/format/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "orvalctl/format/text.h"

namespace orvalctl::format {
namespace {

TEST(SparklineTest, ScalesToTheLargestValueShown) {
  struct Case {
    std::vector<double> values;
    int width;
    std::string want;
  };
  const double nan = std::nan("");
  for (const Case& c : std::vector<Case>{
           {{0, 1, 2, 3, 4, 5, 6, 7}, 8, "▁▂▃▄▅▆▇█"},
           {{0, 10, 20, 30, 40, 50, 60, 70}, 8, "▁▂▃▄▅▆▇█"},
           {{1, 2}, 5, "▅█"},    // 3.5 rounds up
           {{0.9, 7}, 5, "▂█"},  // 0.9 rounds up to a level, 0.4 would not
           {{0.4, 7}, 5, "▁█"},
           {{100, 1, 2}, 2, "▅█"},  // 100 is out of the window and of the scale
           {{1, 2, 100}, 2, "▁█"},
           {{3}, 10, "█"},
           {{-5, 0, 10}, 3, "▁▁█"},
           {{0, 0}, 2, "▁▁"},
           {{-1, -2}, 2, "▁▁"},
           {{nan, 4}, 2, "▁█"},
           {{}, 5, ""},
           {{1, 2}, 0, ""},
           {{1, 2}, -1, ""},
       }) {
    EXPECT_EQ(Sparkline(c.values, c.width), c.want) << c.want;
  }
}

TEST(HeatStripTest, SplitsIntoRunsLongestFirst) {
  // 180 values in 60 cells, 3 each: the first four runs sum to 4, 1, 2 and 3, and a value
  // landing in the wrong run would change their shades.
  std::vector<uint32_t> half_year(180, 0);
  half_year[2] = 4;
  half_year[3] = 1;
  half_year[7] = 2;
  half_year[9] = 3;
  std::string want = "█░▒▓";
  for (int i = 0; i < 56; ++i) want += "·";
  EXPECT_EQ(HeatStrip(half_year, 60), want);

  // 7 values in 3 cells as 3, 2 and 2: sums 4, 4, 1. Runs of 2, 2, 3 would give "·█░".
  EXPECT_EQ(HeatStrip({0, 0, 4, 4, 0, 0, 1}, 3), "██░");
}

TEST(HeatStripTest, ShadesByQuarterOfTheLargestRun) {
  // Largest sum 8: quarters at 2, 4 and 6, each included in the lighter shade.
  EXPECT_EQ(HeatStrip({0, 1, 2, 3, 4, 5, 6, 7, 8}, 9), "·░░▒▒▓▓██");
}

TEST(HeatStripTest, OneCellPerValueWhenThereAreFewer) {
  EXPECT_EQ(HeatStrip({0, 8, 3}, 60), "·█▒");
  EXPECT_EQ(HeatStrip({5}, 60), "█");
}

TEST(HeatStripTest, EdgeCases) {
  const uint32_t big = std::numeric_limits<uint32_t>::max();
  EXPECT_EQ(HeatStrip({}, 10), "");
  EXPECT_EQ(HeatStrip({1, 2}, 0), "");
  EXPECT_EQ(HeatStrip({1, 2}, -3), "");
  EXPECT_EQ(HeatStrip({0, 0, 0, 0}, 2), "··");
  EXPECT_EQ(HeatStrip({big, big, big, 0}, 2), "█▒");  // sums above 32 bits
}

TEST(BarTest, DrawsWholeColumnsAndTheNearestEighth) {
  struct Case {
    double value;
    double max;
    int width;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {1, 8, 1, "▏"},
           {2, 8, 1, "▎"},
           {3, 8, 1, "▍"},
           {4, 8, 1, "▌"},
           {5, 8, 1, "▋"},
           {6, 8, 1, "▊"},
           {7, 8, 1, "▉"},
           {8, 8, 1, "█"},
           {0.06, 1, 1, ""},   // 0.48 of an eighth
           {0.07, 1, 1, "▏"},  // 0.56 of an eighth: rounds up to one
           {0.93, 1, 1, "▉"},  // 7.44 eighths
           {0.99, 1, 1, "█"},  // 7.92 eighths: a full column
           {5, 10, 10, "█████"},
           {1.5, 3, 3, "█▌"},
           {1, 3, 3, "█"},
           {20, 10, 3, "███"},  // capped at max
           {0, 10, 3, ""},
           {-1, 10, 3, ""},
           {5, 0, 3, ""},
           {5, -1, 3, ""},
           {5, 10, 0, ""},
       }) {
    const std::string got = Bar(c.value, c.max, c.width);
    EXPECT_EQ(got, c.want) << c.value << "/" << c.max << " in " << c.width;
    EXPECT_LE(DisplayWidth(got), std::max(c.width, 0));
  }
}

}  // namespace
}  // namespace orvalctl::format
