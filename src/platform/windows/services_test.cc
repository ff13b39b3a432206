#include "platform/services.h"

#include <gtest/gtest.h>

namespace quorvex::platform {
namespace {

// The system's own service manager (Wine's in the tests), which runs the remote procedure call
// service on every system.
TEST(WindowsServicesTest, FindsARunningServiceAndTellsAMissingOne) {
  auto control = SystemServiceManager().Connect();
  ASSERT_TRUE(control) << control.error().Text();
  auto rpc = (*control)->Open("RpcSs", ServiceAccess::kQuery);
  ASSERT_TRUE(rpc) << rpc.error().Text();
  auto command = (*rpc)->BinaryCommandLine();
  ASSERT_TRUE(command) << command.error().Text();
  EXPECT_FALSE(command->empty());
  EXPECT_TRUE((*rpc)->State());

  auto missing = (*control)->Open("QuorvexNoSuchService", ServiceAccess::kQuery);
  ASSERT_FALSE(missing);
  EXPECT_EQ(ServiceFailureOf(missing.error()), ServiceFailure::kNotFound);
  EXPECT_EQ(missing.error().Text(),
            "open service QuorvexNoSuchService: the service does not exist");
}

}  // namespace
}  // namespace quorvex::platform
