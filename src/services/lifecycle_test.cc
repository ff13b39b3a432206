/*
 * Checks that OperationLock excludes every operation while any one holds it. It also checks each
 * operation's busy text and that a moved Hold releases the lock exactly once.
 */
#include "services/lifecycle.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorvex::services {
namespace {

const std::vector<Operation> kAll = {
    Operation::kApply,     Operation::kClearConflicts,    Operation::kInstall,
    Operation::kUninstall, Operation::kApplyCodexHistory, Operation::kUpdateInstall};

// Tries every pair of holder and contender, so the message chosen for the failure depends only on
// the contender.
TEST(OperationLock, EachOperationFailsAtOnceWithItsOwnTextWhileAnotherHoldsIt) {
  OperationLock lock;
  for (Operation holder : kAll) {
    SCOPED_TRACE(static_cast<int>(holder));
    {
      auto hold = lock.TryLock(holder);
      ASSERT_TRUE(hold);
      for (Operation other : kAll) {
        auto busy = lock.TryLock(other);
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error().Text(), BusyMessage(other));
      }
    }
    // After the inner scope destroys the hold, every operation can take the lock again. Each
    // successful attempt here is a temporary and releases the lock at once.
    for (Operation other : kAll) EXPECT_TRUE(lock.TryLock(other)) << static_cast<int>(other);
  }
}

TEST(OperationLock, BusyTexts) {
  EXPECT_EQ(BusyMessage(Operation::kApply), "工具箱正在处理另一项操作，请稍后重试。");
  EXPECT_EQ(BusyMessage(Operation::kClearConflicts), "工具箱正在处理另一项操作，请稍后重试。");
  EXPECT_EQ(BusyMessage(Operation::kInstall), "已有智能体正在安装、升级或卸载");
  EXPECT_EQ(BusyMessage(Operation::kUninstall), "已有智能体正在安装、升级或卸载");
  EXPECT_EQ(BusyMessage(Operation::kApplyCodexHistory), "已有智能体操作正在执行，请稍后重试");
  EXPECT_EQ(BusyMessage(Operation::kUpdateInstall),
            "工具箱正在处理智能体操作，请等操作结束后再更新。");
}

// The moved-from Hold has a null lock, so its destruction must leave the lock held until the kept
// copy is reset.
TEST(OperationLock, MovedHoldReleasesOnce) {
  OperationLock lock;
  std::optional<OperationLock::Hold> kept;
  {
    auto hold = lock.TryLock(Operation::kInstall);
    ASSERT_TRUE(hold);
    kept.emplace(std::move(*hold));
  }  // the moved-from hold releases nothing
  EXPECT_FALSE(lock.TryLock(Operation::kApply));
  kept.reset();
  EXPECT_TRUE(lock.TryLock(Operation::kApply));
}

}  // namespace
}  // namespace quorvex::services
