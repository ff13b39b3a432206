#include "platform/process_table.h"

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/handle.h"
#include "platform/windows/test_child.h"
#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WaitForFile;
using windows::Handle;

std::uint64_t FileTimeNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The window program (process_table_test_child.cc) copied as `exe` and started, with its window
// up.
class Child {
 public:
  explicit Child(const fs::path& exe)
      : exe_(exe), ready_(fs::path(exe) += ".ready"), process_(Start(exe, ready_)) {}

  bool started() { return process_.started() && WaitForFile(ready_); }
  std::uint32_t pid() const { return process_.pid(); }
  const fs::path& exe() const { return exe_; }
  DWORD Wait() { return process_.Wait(); }
  void Close() { process_.Close(); }

 private:
  static windows::TestChild Start(const fs::path& exe, const fs::path& ready) {
    const std::wstring program = windows::SystemPath(exe);
    ::CopyFileW(windows::ChildProgram(L"platform_process_table_test_child").c_str(),
                program.c_str(), TRUE);
    const std::wstring args[] = {windows::SystemPath(ready)};
    return windows::TestChild(program, args);
  }

  fs::path exe_;
  fs::path ready_;
  windows::TestChild process_;
};

TEST(WindowsProcessTable, SeesAChildThroughTheSnapshotAndItsHandle) {
  TempDir dir;
  const std::uint64_t before = FileTimeNow();
  Child child(dir / "codex.exe");
  ASSERT_TRUE(child.started());
  const std::uint64_t after = FileTimeNow();
  auto& table = SystemProcessTable();

  auto snapshot = table.Snapshot();
  ASSERT_TRUE(snapshot);
  std::optional<ProcessEntry> seen;
  core::Result<ProcessEntry> entry;
  while ((entry = (*snapshot)->Next())) {
    if (entry->pid == child.pid()) seen = *entry;
  }
  EXPECT_TRUE(entry.error().Is(ErrNoMoreProcesses)) << entry.error().Text();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->parent, ::GetCurrentProcessId());
  EXPECT_EQ(seen->exeName, "codex.exe");

  EXPECT_EQ(table.SessionId(child.pid()).value(), table.CurrentSessionId().value());

  auto open = table.Open(child.pid(), ProcessAccess::kWait);
  ASSERT_TRUE(open);
  EXPECT_EQ(fs::path(windows::Wide((*open)->ImagePath())), windows::SystemPath(child.exe()));
  // A program started from a folder has no package identity.
  EXPECT_EQ((*open)->AppUserModelId(), "");
  EXPECT_EQ((*open)->PackageFamilyName(), "");
  EXPECT_TRUE((*open)->Running());
  auto created = (*open)->CreationTime();
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_GE(*created, before);
  EXPECT_LE(*created, after);
  EXPECT_EQ(table.Open(child.pid(), ProcessAccess::kQuery).value()->CreationTime().value(),
            *created);
  // Windows has no boot and start ticks: its clients record the creation time.
  EXPECT_FALSE((*open)->StartIdentity());
}

TEST(WindowsProcessTable, AHeldHandleKeepsSpeakingForItsProcess) {
  TempDir dir;
  Child child(dir / "ChatGPT.exe");
  ASSERT_TRUE(child.started());
  auto& table = SystemProcessTable();
  auto query = table.Open(child.pid(), ProcessAccess::kQuery);
  ASSERT_TRUE(query);
  // A handle without the right to wait still tells whether the process runs, and cannot end it.
  EXPECT_TRUE((*query)->Running());
  EXPECT_FALSE((*query)->Terminate(1));
  EXPECT_TRUE((*query)->Running());

  auto open = table.Open(child.pid(), ProcessAccess::kTerminate);
  ASSERT_TRUE(open);
  const auto created = (*open)->CreationTime().value();
  ASSERT_TRUE((*open)->Terminate(7));
  EXPECT_EQ(child.Wait(), 7u);
  EXPECT_FALSE((*open)->Running());
  EXPECT_FALSE((*query)->Running());
  // The process object stays while the handle is held: its facts are still its own.
  EXPECT_EQ((*open)->CreationTime().value(), created);
  EXPECT_FALSE((*open)->AskToClose(core::Context::Background()));

  const std::uint32_t pid = child.pid();
  child.Close();
  query->reset();
  open->reset();
  auto again = table.Open(pid, ProcessAccess::kQuery);
  if (!again) {
    EXPECT_TRUE(again.error().Is(ErrProcessGone)) << again.error().Text();
  }
  EXPECT_TRUE(table.Open(0, ProcessAccess::kQuery).error().Is(ErrProcessGone));
}

TEST(WindowsProcessTable, AsksAChildToCloseItsWindows) {
  TempDir dir;
  Child child(dir / "Claude.exe");
  ASSERT_TRUE(child.started());
  auto open = SystemProcessTable().Open(child.pid(), ProcessAccess::kWait);
  ASSERT_TRUE(open);
  // A context that has ended sends nothing.
  auto [ended, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  EXPECT_TRUE((*open)->AskToClose(ended).error().Is(core::ErrCanceled));
  EXPECT_TRUE((*open)->Running());

  auto asked = (*open)->AskToClose(core::Context::Background());
  ASSERT_TRUE(asked) << asked.error().Text();
  // It left its message loop as its window closed, so it exited with 0.
  EXPECT_EQ(child.Wait(), 0u);
  EXPECT_FALSE((*open)->Running());
}

// The close command this process started, held still: its threads are suspended, so that it
// cannot end until they are resumed.
class HeldCloseCommand {
 public:
  HeldCloseCommand() = default;
  HeldCloseCommand(const HeldCloseCommand&) = delete;
  HeldCloseCommand& operator=(const HeldCloseCommand&) = delete;
  ~HeldCloseCommand() { Release(); }

  // Waits, with a wide margin, for a taskkill.exe of ours to run and suspends it; false when
  // `over` came first (the ask ended without one, or before it was seen).
  bool Hold(const std::atomic<bool>& over) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!over && std::chrono::steady_clock::now() < deadline) {
      if (const DWORD pid = Running(); pid != 0) return Suspend(pid) && !over;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void Release() {
    for (const Handle& thread : threads_) ::ResumeThread(thread.get());
    threads_.clear();
  }

 private:
  static DWORD Running() {
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL found = ::Process32FirstW(snapshot.get(), &entry); found;
         found = ::Process32NextW(snapshot.get(), &entry)) {
      if (entry.th32ParentProcessID == ::GetCurrentProcessId() &&
          ::lstrcmpiW(entry.szExeFile, L"taskkill.exe") == 0) {
        return entry.th32ProcessID;
      }
    }
    return 0;
  }

  bool Suspend(DWORD pid) {
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL found = ::Thread32First(snapshot.get(), &entry); found;
         found = ::Thread32Next(snapshot.get(), &entry)) {
      if (entry.th32OwnerProcessID != pid) continue;
      Handle thread(::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
      if (thread && ::SuspendThread(thread.get()) != static_cast<DWORD>(-1)) {
        threads_.push_back(std::move(thread));
      }
    }
    return !threads_.empty();
  }

  std::vector<Handle> threads_;
};

// A context runs the callbacks it had after letting go of them, so the close command's callback
// may run once the ask has returned: it must not signal the handle the ask closed by then, which
// may be another's. Here the context ends while the command runs, its callbacks held up behind
// one before them; the command then ends by itself, the ask returns, and only then do the
// callbacks run.
TEST(WindowsProcessTable, AContextEndingAsTheCloseCommandEndsSignalsNoOtherHandle) {
  TempDir dir;
  // The context may end before the command's callback is set (which the command's end then
  // reports): that start proves nothing, and another is made.
  for (int attempt = 0; attempt < 20; ++attempt) {
    Child child(dir / ("Claude" + std::to_string(attempt) + ".exe"));
    ASSERT_TRUE(child.started());
    auto open = SystemProcessTable().Open(child.pid(), ProcessAccess::kWait);
    ASSERT_TRUE(open);
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    Handle entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const core::DoneCallback first = ctx.OnDone([&entered, &release] {
      ::SetEvent(entered.get());
      ::WaitForSingleObject(release.get(), INFINITE);
    });
    std::atomic<bool> over = false;
    core::Status asked;
    std::thread asking([&, ctx = ctx] {
      asked = (*open)->AskToClose(ctx);
      over = true;
    });
    HeldCloseCommand command;
    const bool held = command.Hold(over);
    std::thread ending([cancel = cancel] { cancel(); });
    EXPECT_EQ(::WaitForSingleObject(entered.get(), 120000), WAIT_OBJECT_0);
    command.Release();
    asking.join();
    const bool proves = held && asked.has_value();
    // Events made now take the handles the ask let go of.
    std::vector<Handle> others;
    for (int i = 0; proves && i < 1024; ++i) {
      others.emplace_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    ::SetEvent(release.get());
    ending.join();
    if (!proves) continue;
    for (const Handle& other : others) {
      ASSERT_EQ(::WaitForSingleObject(other.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    return;
  }
  FAIL() << "the context never ended while the close command ran";
}

}  // namespace
}  // namespace quorvex::platform
