/*
 * Checks the notifier against listening sockets of both name forms, then its error texts and its
 * handling of the environment variable.
 */
#include "platform/host/service_notifier.h"

#include <unistd.h>

#include <string>

#include "absl/strings/str_cat.h"
#include "common/testing/notify_listener.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"

namespace platform::host {
namespace {

using common::testing::NotifyListener;

TEST(ServiceNotifierTest, SendsEachStateAsOneDatagram) {
  common::testing::TempDir dir;
  // Abstract names lie outside the temporary folder, so the process id keeps test processes
  // running side by side apart.
  const std::string abstract = absl::StrCat("@orvald-notify-test-", getpid());
  for (const std::string& name : {dir.path() + "/notify", abstract}) {
    SCOPED_TRACE(name);
    NotifyListener listener(name);
    ServiceNotifier notifier(name);
    ASSERT_TRUE(notifier.Notify("READY=1").ok());
    ASSERT_TRUE(notifier.Notify("STOPPING=1").ok());
    // Both states were sent before the first read, so this also shows that they queue in order and
    // are not joined into one message.
    EXPECT_EQ(listener.Receive(), "READY=1");
    EXPECT_EQ(listener.Receive(), "STOPPING=1");
  }
}

TEST(ServiceNotifierTest, FailuresNameTheSocket) {
  common::testing::TempDir dir;
  EXPECT_TRUE(ServiceNotifier().Notify("READY=1").ok());
  // The name has a valid form, so this error comes from sendto.
  EXPECT_EQ(ServiceNotifier(dir.path() + "/none").Notify("READY=1").message(),
            "notify " + dir.path() + "/none: no such file or directory");
  EXPECT_EQ(ServiceNotifier("relative").Notify("READY=1").message(),
            "notify relative: not a socket path");
  // At 201 characters the name exceeds sun_path (108 bytes on Linux) and is refused before a
  // socket is opened.
  EXPECT_EQ(ServiceNotifier("/" + std::string(200, 'x')).Notify("READY=1").message(),
            "notify /" + std::string(200, 'x') + ": not a socket path");
}

TEST(ServiceNotifierTest, FromEnvironmentTakesTheVariableAway) {
  common::testing::TempDir dir;
  NotifyListener listener(dir.path() + "/notify");
  common::testing::ScopedEnv env("NOTIFY_SOCKET", dir.path() + "/notify");
  ServiceNotifier notifier = ServiceNotifier::FromEnvironment();
  EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr);
  // Sending still works with the variable gone, because the notifier kept the name.
  ASSERT_TRUE(notifier.Notify("READY=1").ok());
  EXPECT_EQ(listener.Receive(), "READY=1");
}

}  // namespace
}  // namespace platform::host
