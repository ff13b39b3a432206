// The hand-over: an update replaces the running executable through a second process.
//
// The old program (Prepare) downloads and checks the new executable into a work directory
// beside itself, copies itself there as the helper, starts it with the read end of a pipe as
// its standard input, waits for "helper.ready" and returns; the caller then quits. The helper
// (RunHelper) waits for the end of its input (the old process has gone, closing the write end),
// moves the old file aside into the work directory and the new one into its place, starts the
// new version and waits for it to confirm through "app.ready". Whatever fails after the first
// move is undone, and the old version is started again with the rollback flag; a finished work
// directory is marked "completed" for the sweep of the next start.
//
// Work directory ".quorvex-update-<random>" (owner only), beside the executable:
//   replacement[.exe]      the downloaded new executable
//   update-helper[.ext]    a copy of the old executable, run as the helper
//   helper.ready           the helper has started (empty, 0600)
//   <target>.old           the old executable, moved aside
//   app.ready              the new version's own version text (0600)
//   completed              finished and removable (empty, 0600)
//   update-error.txt       why the old program could not be put back; the directory is kept
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/path.h"
#include "platform/handover.h"
#include "update/client.h"
#include "update/system.h"

namespace quorvex::update {

inline constexpr std::string_view kHelperFlag = "--quorvex-update-helper";
inline constexpr std::string_view kReadyFlag = "--quorvex-update-ready";
inline constexpr std::string_view kRollbackFlag = "--quorvex-update-rollback";

inline constexpr std::string_view kWorkPrefix = ".quorvex-update-";
inline constexpr std::string_view kHelperReady = "helper.ready";
inline constexpr std::string_view kAppReady = "app.ready";
inline constexpr std::string_view kCompleted = "completed";
inline constexpr std::string_view kErrorFile = "update-error.txt";

namespace detail {
class Mailbox;
}

// The old program's side of a started helper.
class Handoff {
 public:
  Handoff(std::unique_ptr<platform::PipeEnd> hold, std::shared_ptr<detail::Mailbox> done);
  Handoff(Handoff&&) noexcept;
  Handoff& operator=(Handoff&&) noexcept;
  ~Handoff();

  // Blocks until the helper has ended, then closes the pipe's write end; the helper's exit
  // result (nothing for exit status 0).
  core::Status Wait();

 private:
  std::unique_ptr<platform::PipeEnd> hold_;
  std::shared_ptr<detail::Mailbox> done_;
};

// Runs the helper when the arguments (without the program's name) ask for it: nothing when they
// do not; else the result the process ends with (nothing: status 0).
std::optional<core::Status> RunHelper(std::span<const std::string> args, const System& system = {});

// The messages of the hand-over.
inline constexpr std::string_view kNoLocation = "无法识别工具箱的安装路径。";
inline constexpr std::string_view kNotReplaceable =
    "此位置的工具箱无法自动替换，请先使用正式安装包。";
inline constexpr std::string_view kNotWritable = "工具箱安装目录不可写，请检查权限后重试。";
inline constexpr std::string_view kHelperCopyFailed = "无法准备更新进程。";
inline constexpr std::string_view kHelperStartFailed = "无法启动更新进程。";
inline constexpr std::string_view kHelperNotReady = "更新进程未就绪，请重试。";
inline constexpr std::string_view kExitedEarly = "更新程序提前退出。";
inline constexpr std::string_view kBadHelperArgs = "更新进程收到无效参数。";
inline constexpr std::string_view kBadHelperWork = "更新进程工作目录无效。";
inline constexpr std::string_view kOldStillRunning = "等待旧版工具箱退出超时。";
inline constexpr std::string_view kCannotMoveNew = "无法移开新版，旧版保留在 %s：%w";
inline constexpr std::string_view kCannotRestore = "无法恢复旧版，旧版保留在 %s：%w";

namespace detail {

// A single result handed from one task to another; the first one put counts.
class Mailbox {
 public:
  void Put(core::Status result);
  std::optional<core::Status> TryGet() const;
  core::Status Get() const;
  // Waits at most `limit` of real time.
  std::optional<core::Status> GetFor(core::Duration limit) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable put_;
  std::optional<core::Status> result_;
};

// The executable's path with links resolved, checked against the platform's location rules.
core::Result<std::filesystem::path> locate(const System& system, std::string_view os);
core::Result<std::filesystem::path> currentLocation(const System& system, std::string_view os);
// The location rules alone: absolute, and on Windows the ".exe" extension in any letter case.
core::Status checkLocation(const std::filesystem::path& path, std::string_view os);

// "replacement.exe" on Windows, "replacement" on Linux.
std::string replacementName(std::string_view os);
// "update-helper" followed by the executable's extension.
std::string helperName(const std::filesystem::path& exe);
// Whether `dir` is a work directory of `exe`: absolute and clean, beside it, named with the
// prefix, a directory itself and not a link, with no link on its path.
bool validWork(const std::filesystem::path& dir, const std::filesystem::path& exe);

// Writes a marker (the whole content, 0600), replacing an earlier one.
core::Status writeMarker(const std::filesystem::path& path, std::string_view content);

struct job {
  std::filesystem::path target;  // the executable to replace
  std::filesystem::path exe;     // the executable to start afterwards; the same path
  std::filesystem::path work;
  std::string version;  // what the new version must confirm
  std::string os;

  std::filesystem::path replacement() const {
    return work / core::PathFromUtf8(replacementName(os));
  }
  std::filesystem::path old() const {
    std::filesystem::path name = target.filename();
    name += ".old";
    return work / name;
  }
};

// A started child and the mailbox its waiter task puts its end into.
struct started {
  std::shared_ptr<platform::DetachedChild> child;
  std::shared_ptr<Mailbox> done;

  bool Ended() const { return done->TryGet().has_value() || child->Ended(); }
};

core::Status prepareFiles(const Client& client, const core::Context& ctx, const Release& release,
                          const std::filesystem::path& exe, const std::filesystem::path& work);
core::Status copyExecutable(const std::filesystem::path& from, const std::filesystem::path& to);
core::Result<started> start(const System& system, const std::filesystem::path& program,
                            const std::vector<std::string>& args, platform::PipeEnd* input);
void stop(const System& system, const started& child);
core::Status waitMarker(const System& system, const core::Context& ctx,
                        const std::filesystem::path& marker, std::string_view expected,
                        const started& child, core::Duration limit);
core::Status renameRetry(const System& system, const std::filesystem::path& from,
                         const std::filesystem::path& to, int attempts);
core::Status replaceAndRestart(const System& system, const job& j, core::Duration confirm);
enum class Mode { kReady, kRollback };
core::Status launch(const System& system, const job& j, Mode mode);
core::Error rollback(const System& system, const job& j, const core::Error& cause, bool newInPlace);
void finish(const job& j);

}  // namespace detail
}  // namespace quorvex::update
