#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/test_child.h"
#include "platform/windows/text.h"

namespace quorvex::platform {
namespace {

using windows::Handle;

// What a later start sends: an update flag, a path with spaces and Chinese, an empty argument
// and a quote, which a command line would have to escape.
const std::vector<std::string> kLaterArgs = {"--quorvex-update-ready", "C:\\用户 目录\\.x", "",
                                             "a\"b"};

// A lock id of this test program's own, so that two runs of the suite never meet.
std::string TestID(std::string_view name) {
  return "test.quorvex." + std::string(name) + "." + std::to_string(::GetCurrentProcessId());
}

// The first instance's side: what later starts handed over, waited for with a wide margin.
class Received {
 public:
  HandOverFn Fn() {
    return [this](std::vector<std::string> args) {
      std::lock_guard lock(mu_);
      got_.push_back(std::move(args));
      cv_.notify_all();
    };
  }
  std::optional<std::vector<std::string>> Next() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::minutes(3), [&] { return !got_.empty(); })) return {};
    auto args = std::move(got_.front());
    got_.erase(got_.begin());
    return args;
  }
  std::size_t Count() {
    std::lock_guard lock(mu_);
    return got_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<std::string>> got_;
};

TEST(SingleInstanceTest, ALaterStartsArgumentsArriveAtTheFirst) {
  const std::string id = TestID("Arrive");
  Received received;
  auto first = SystemSingleInstance().Claim(id, {}, received.Fn());
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_NE(*first, nullptr);

  // The later start (single_instance_test_child.cc) claims the lock and hands its arguments over.
  std::vector<std::wstring> args = {windows::Wide(id)};
  for (const std::string& arg : kLaterArgs) args.push_back(windows::Wide(arg));
  windows::TestChild later(windows::ChildProgram(L"platform_single_instance_test_child"), args);
  ASSERT_TRUE(later.started());
  EXPECT_EQ(later.Wait(), 0u);
  EXPECT_EQ(received.Next(), kLaterArgs);
}

TEST(SingleInstanceTest, ASecondLockFailsWhileTheFirstIsHeld) {
  const std::string id = TestID("Held");
  Received received;
  auto first = SystemSingleInstance().Claim(id, {}, received.Fn());
  ASSERT_TRUE(first && *first);

  // The mutex of the session exists, and a second claim only hands over.
  Handle mutex(::CreateMutexW(nullptr, FALSE, windows::InstanceMutexName(id).c_str()));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto second = SystemSingleInstance().Claim(id, std::vector<std::string>{"again"}, nullptr);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(*second, nullptr);
  EXPECT_EQ(received.Next(), std::vector<std::string>{"again"});

  // Once the first lets go (and the test's own handle to the mutex is gone), a claim holds it.
  first->reset();
  mutex = Handle();
  auto third = SystemSingleInstance().Claim(id, {}, nullptr);
  ASSERT_TRUE(third) << third.error().Text();
  EXPECT_NE(*third, nullptr);
}

TEST(SingleInstanceTest, APipeSomeoneMadeBeforeIsNeverListenedOn) {
  const std::string id = TestID("Squatted");
  auto name = windows::HandOverPipeName(id);
  ASSERT_TRUE(name);
  const Handle squatter(::CreateNamedPipeW(name->c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 64, 64, 0,
                                           nullptr));
  ASSERT_TRUE(squatter);
  auto lock = SystemSingleInstance().Claim(id, {}, nullptr);
  EXPECT_FALSE(lock);
}

// Writes `message` to the first instance's pipe as a sender of our own would, and tells whether
// the first answered that it took it.
bool SendRaw(const std::wstring& pipe, const std::string& message) {
  const Handle file(::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  DWORD mode = PIPE_READMODE_MESSAGE;
  ::SetNamedPipeHandleState(file.get(), &mode, nullptr, nullptr);
  DWORD n = 0;
  if (!::WriteFile(file.get(), message.data(), static_cast<DWORD>(message.size()), &n, nullptr)) {
    return false;
  }
  char answer = 0;
  return ::ReadFile(file.get(), &answer, 1, &n, nullptr) && n == 1 && answer == '1';
}

TEST(SingleInstanceTest, AnOversizedOrMalformedMessageIsRefused) {
  const std::string id = TestID("Oversized");
  Received received;
  auto first = SystemSingleInstance().Claim(id, {}, received.Fn());
  ASSERT_TRUE(first && *first);
  auto pipe = windows::HandOverPipeName(id);
  ASSERT_TRUE(pipe);

  const std::string tag("quorvex-hand-over\0", 18);
  // A message of exactly the limit, its one argument filling what the tag leaves.
  const std::string fits = tag + std::string(kMaxHandOverBytes - tag.size() - 1, 'x') + '\0';
  struct Case {
    std::string name;
    std::string message;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"at the limit", fits, true},
      {"one byte over", tag + std::string(kMaxHandOverBytes - tag.size(), 'x') + '\0', false},
      {"far over", tag + std::string(4 * kMaxHandOverBytes, 'x') + '\0', false},
      {"without the tag", std::string("--flag") + '\0', false},
      {"an argument without its end", tag + "--flag", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SendRaw(*pipe, c.message), c.taken);
    if (c.taken) {
      auto args = received.Next();
      ASSERT_TRUE(args);
      EXPECT_EQ(args->size(), 1u);
    }
  }
  EXPECT_EQ(received.Count(), 0u);

  // The first instance still serves a later start after refusing.
  auto later = SystemSingleInstance().Claim(id, kLaterArgs, nullptr);
  ASSERT_TRUE(later) << later.error().Text();
  EXPECT_EQ(received.Next(), kLaterArgs);
}

TEST(SingleInstanceTest, AHandOverOverTheLimitIsNotSent) {
  const std::string id = TestID("TooLong");
  Received received;
  auto first = SystemSingleInstance().Claim(id, {}, received.Fn());
  ASSERT_TRUE(first && *first);
  auto later = SystemSingleInstance().Claim(
      id, std::vector<std::string>{std::string(kMaxHandOverBytes, 'x')}, nullptr);
  EXPECT_FALSE(later);
  EXPECT_EQ(received.Count(), 0u);
}

}  // namespace
}  // namespace quorvex::platform
