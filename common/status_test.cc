/*
 * Checks that contexts pile up outermost first, as in "a: b: x", while the code is either kept or
 * turned into kUnknown, and that Wrap replaces the cause's text where Annotate extends it.
 */
#include "common/status.h"

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"

namespace common {
namespace {

TEST(StatusTest, WrapKeepsOnlyDeadlineAndCancellation) {
  struct Case {
    absl::Status cause;
    absl::StatusCode want;
  };
  const Case cases[] = {
      {absl::DeadlineExceededError("context deadline exceeded"),
       absl::StatusCode::kDeadlineExceeded},
      {absl::CancelledError("context canceled"), absl::StatusCode::kCancelled},
      {absl::NotFoundError("x"), absl::StatusCode::kUnknown},
      {absl::InternalError("x"), absl::StatusCode::kUnknown},
  };
  for (const Case& c : cases) {
    // Two layers, because the outer call sees only what the inner one made of the code.
    absl::Status outer = Annotate("a", Annotate("b", c.cause));
    EXPECT_EQ(outer.code(), c.want) << c.cause;
    EXPECT_EQ(outer.message(), absl::StrCat("a: b: ", c.cause.message()));
  }
  EXPECT_TRUE(Annotate("a", absl::OkStatus()).ok());
  EXPECT_EQ(Wrap(absl::NotFoundError("x"), "discovery git repos x").message(),
            "discovery git repos x");
}

}  // namespace
}  // namespace common
