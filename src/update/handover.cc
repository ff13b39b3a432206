/*
 * Hands a running program's self-update over to a helper process and carries the replacement out
 * from there. Prepare makes a private work directory beside the real executable, downloads and
 * checks the replacement into it, copies itself in as the helper, and starts that helper with a
 * pipe's read end as input; it keeps the write end inside the returned Handoff. RunHelper, inside
 * the helper, writes the helper-ready marker, then waits until its input drains (the old program
 * ended) or a timer fires. After that, replaceAndRestart moves the target aside, puts the
 * replacement in its place and waits for the new version's app-ready marker; on any failure,
 * rollback puts the old file back and restarts it with the rollback flag. Mailbox is the one-shot
 * result slot that the watcher threads, the timer and the waiting side share.
 */
#include "update/handover.h"

#include <array>
#include <thread>
#include <utility>
#include <variant>

#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "plan/tree.h"
#include "platform/desktop.h"
#include "platform/fs.h"
#include "update/image.h"
#include "update/version.h"

namespace quorvex::update {
namespace {

core::Error HandoverFail(std::string_view text) { return core::Error(std::string(text)); }
core::Error HandoverFail(std::string_view text, const core::Error& cause) {
  return core::Error::Wrap(std::string(text), {cause});
}

// Returns first alone when second succeeded, otherwise both in one joined error, so a clean-up
// that worked never changes the reported failure.
core::Error Joined(const core::Error& first, const core::Status& second) {
  if (second) return first;
  return core::Error::Join({first, second.error()});
}

// Removes the work directory when a preparation fails; a successful hand-over keeps it.
class WorkGuard {
 public:
  explicit WorkGuard(std::filesystem::path work) : work_(std::move(work)) {}
  // Runs on every early return from Prepare once the directory exists; only Keep at the end of a
  // successful hand-over prevents the removal.
  ~WorkGuard() {
    if (!kept_) (void)plan::RemoveTree(work_);  // best effort: nothing was handed over
  }
  void Keep() { kept_ = true; }

 private:
  std::filesystem::path work_;
  bool kept_ = false;
};

// Streams from into a new file at to in 64 KiB chunks; CreateExclusive makes an existing file at
// to an error, not something to overwrite. The output is closed even after a failed read or write,
// and when both the copy and the close fail, the two errors are joined.
core::Status CopyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::uint32_t mode) {
  platform::FileSystem& fs = platform::Fs();
  auto in = fs.OpenRead(from);
  if (!in) return std::unexpected(in.error());
  auto out = fs.CreateExclusive(to, mode);
  if (!out) return std::unexpected(out.error());
  std::array<char, 64 * 1024> buf;
  core::Status copied;
  for (;;) {
    auto n = (*in)->Read(buf);
    if (!n) {
      copied = std::unexpected(n.error());
      break;
    }
    // A read of zero bytes marks the end of the input.
    if (*n == 0) break;
    if (auto w = (*out)->Write(std::string_view(buf.data(), *n)); !w) {
      copied = w;
      break;
    }
  }
  (void)(*in)->Close();  // read only: nothing to lose
  auto closed = (*out)->Close();
  if (!copied && !closed) return std::unexpected(Joined(copied.error(), closed));
  if (!copied) return copied;
  return closed;
}

}  // namespace

// A caller may set background to decide when tasks run (the end-to-end program holds its sweep
// back this way); otherwise each task gets its own detached thread.
void System::Background(std::function<void()> task) const {
  if (background) {
    background(std::move(task));
    return;
  }
  std::thread(std::move(task)).detach();
}

Handoff::Handoff(std::unique_ptr<platform::PipeEnd> hold, std::shared_ptr<detail::Mailbox> done)
    : hold_(std::move(hold)), done_(std::move(done)) {}
Handoff::Handoff(Handoff&&) noexcept = default;
Handoff& Handoff::operator=(Handoff&&) noexcept = default;
Handoff::~Handoff() = default;

// Returns the helper's result once start's watcher thread has put it, then closes the pipe end
// this Handoff held for it.
core::Status Handoff::Wait() {
  core::Status result = done_->Get();
  if (hold_) hold_->Close();
  return result;
}

core::Result<Handoff> Client::Prepare(const core::Context& ctx, const Release& release) const {
  using namespace detail;
  auto exe = currentLocation(system, OS);
  if (!exe) return std::unexpected(exe.error());

  platform::FileSystem& fs = platform::Fs();
  // A random hex suffix gives a new name beside the real executable; refusing any existing entry,
  // a link included, means the work directory is always one this call created.
  const std::filesystem::path work =
      exe->parent_path() / core::PathFromUtf8(std::string(kWorkPrefix) + system.Random().Hex(8));
  if (fs.Lstat(work))
    return std::unexpected(HandoverFail(kNotWritable));  // never someone else's folder
  if (auto made = fs.MkdirAll(work, 0700); !made) {
    return std::unexpected(HandoverFail(kNotWritable, made.error()));
  }
  // From here on, every failure return removes work through the guard's destructor.
  WorkGuard guard(work);

  if (auto files = prepareFiles(*this, ctx, release, *exe, work); !files) {
    return std::unexpected(files.error());
  }
  // The helper is this executable copied into work, so the helper later finds work as its own
  // parent folder.
  const std::filesystem::path helper = work / core::PathFromUtf8(helperName(*exe));
  if (auto copied = copyExecutable(*exe, helper); !copied) {
    return std::unexpected(HandoverFail(kHelperCopyFailed, copied.error()));
  }

  auto pipe = system.Handover().MakePipe();
  if (!pipe) return std::unexpected(pipe.error());
  // The helper gets the target path and the release version as arguments and the pipe's read end
  // as input; this process keeps the write end, whose closing tells the helper the old program has
  // gone.
  auto child = start(system, helper, {std::string(kHelperFlag), core::Utf8(*exe), release.version},
                     pipe->read.get());
  if (!child) {
    pipe->write->Close();
    return std::unexpected(HandoverFail(kHelperStartFailed, child.error()));
  }
  // The helper-ready marker must be empty; the wait also fails at once if the helper ends, or when
  // helperReady runs out.
  if (auto ready = waitMarker(system, ctx, work / core::PathFromUtf8(kHelperReady), "", *child,
                              system.timings.helperReady);
      !ready) {
    stop(system, *child);
    pipe->write->Close();
    return std::unexpected(HandoverFail(kHelperNotReady, ready.error()));
  }
  // Only the helper still needs the read end once it has reported ready.
  pipe->read->Close();
  // Keep comes after the last check, so work survives only for a helper that is ready; the
  // returned Handoff owns the write end.
  guard.Keep();
  return Handoff(std::move(pipe->write), child->done);
}

// Returns nullopt when args are not a helper call, so the caller goes on with a normal start. The
// expected arguments are the flag, the absolute target path and a version that versionParts
// accepts: exactly three.
std::optional<core::Status> RunHelper(std::span<const std::string> args, const System& system) {
  using namespace detail;
  if (args.empty() || args[0] != kHelperFlag) return std::nullopt;
  const auto fail = [](std::string_view text) -> core::Status {
    return std::unexpected(HandoverFail(text));
  };
  if (args.size() != 3 || !versionParts(args[2])) return fail(kBadHelperArgs);

  auto self = system.Handover().Executable();
  if (!self) return std::unexpected(self.error());
  // Prepare put the helper inside work, so the helper's own folder is work.
  const std::filesystem::path work = self->parent_path();
  const std::filesystem::path target = core::PathFromUtf8(args[1]);
  // validWork ties work to the target: it must be a real, unlinked folder beside it whose name
  // carries the work prefix.
  if (auto located = checkLocation(target, system.OS()); !located) return located;
  if (!validWork(work, target)) return fail(kBadHelperWork);

  // target and exe are the same path: the program restarted is the one at the install path.
  const job j{.target = target,
              .exe = target,
              .work = work,
              .version = args[2],
              .os = std::string(system.OS())};
  // The replacement must already be in work before the helper declares itself ready.
  if (auto there = platform::Fs().Stat(j.replacement()); !there) {
    return std::unexpected(there.error());
  }
  if (auto marked = writeMarker(work / core::PathFromUtf8(kHelperReady), ""); !marked)
    return marked;

  // The old program's end closes our input; a timer bounds the wait for it.
  auto decided = std::make_shared<Mailbox>();
  // One shared error instance lets Is recognise a timeout after the wait.
  static const core::Error kTimedOut("old program still running");
  // The input draining and the oldExit timer race to fill the one mailbox; the first Put wins and
  // any later one is dropped.
  system.Handover().DrainInput([decided](core::Status read) { decided->Put(std::move(read)); });
  auto timer = system.Clock().AfterFunc(system.timings.oldExit,
                                        [decided] { decided->Put(std::unexpected(kTimedOut)); });
  const core::Status input = decided->Get();
  // A timer that fires after this point only reaches an already filled mailbox.
  timer->Stop();
  if (!input) {
    // Nothing was moved yet, so the job is simply marked completed.
    finish(j);
    if (input.error().Is(kTimedOut)) return fail(kOldStillRunning);
    return input;
  }
  return replaceAndRestart(system, j, system.timings.confirm);
}

namespace detail {

// First result wins: later results, such as a timer firing after the input drained, are ignored,
// and waiters are woken only once.
void Mailbox::Put(core::Status result) {
  std::lock_guard lock(mu_);
  if (result_) return;
  result_ = std::move(result);
  put_.notify_all();
}

// Does not block; it is empty until something has been put.
std::optional<core::Status> Mailbox::TryGet() const {
  std::lock_guard lock(mu_);
  return result_;
}

// Blocks until a result is put, with no limit, and hands each caller a copy of the same result.
core::Status Mailbox::Get() const {
  std::unique_lock lock(mu_);
  put_.wait(lock, [&] { return result_.has_value(); });
  return *result_;
}

// Waits at most limit and returns nullopt if nothing arrived in that time.
std::optional<core::Status> Mailbox::GetFor(core::Duration limit) const {
  std::unique_lock lock(mu_);
  put_.wait_for(lock, limit, [&] { return result_.has_value(); });
  return result_;
}

// Only absolute paths pass, and on Windows the name must end in .exe in any case, so
// C:\app\tool.EXE passes and C:\app\tool fails.
core::Status checkLocation(const std::filesystem::path& path, std::string_view os) {
  if (!path.is_absolute()) return std::unexpected(HandoverFail(kNoLocation));
  if (os == "windows" && !core::EqualFold(core::Utf8(path.extension()), ".exe")) {
    return std::unexpected(HandoverFail(kNotReplaceable));
  }
  return core::Ok();
}

// Links are resolved, so the work directory and the checks use the real file's folder, not that of
// a link to it.
core::Result<std::filesystem::path> locate(const System& system, std::string_view) {
  auto reported = system.Handover().Executable();
  if (!reported) return std::unexpected(reported.error());
  return platform::Fs().ResolveLinks(*reported);
}

core::Result<std::filesystem::path> currentLocation(const System& system, std::string_view os) {
  auto path = locate(system, os);
  if (!path) return std::unexpected(path.error());
  if (auto ok = checkLocation(*path, os); !ok) return std::unexpected(ok.error());
  return path;
}

std::string replacementName(std::string_view os) {
  return os == "windows" ? "replacement.exe" : "replacement";
}

// tool.exe gives update-helper.exe; a Linux program with no extension gives update-helper.
std::string helperName(const std::filesystem::path& exe) {
  return "update-helper" + core::Utf8(exe.extension());
}

bool validWork(const std::filesystem::path& dir, const std::filesystem::path& exe) {
  const std::string text = core::Utf8(dir);
  // dir's text must equal its own lexical normal form, with a trailing separator left by
  // normalisation dropped first; so /opt/app/w passes while /opt/app/w/ or /opt/app/x/../w fails.
  std::filesystem::path clean = dir.lexically_normal();
  if (clean.has_filename() == false && clean != clean.root_path()) clean = clean.parent_path();
  if (!dir.is_absolute() || core::Utf8(clean) != text) return false;
  // Compared by the platform's own rules, work must sit in the same folder as the target.
  if (!platform::SamePath(dir.parent_path(), exe.parent_path())) return false;
  if (!core::Utf8(dir.filename()).starts_with(kWorkPrefix)) return false;
  // Lstat must see a real directory, not a link, and resolving links must give back the same text,
  // so no component of the path is a link.
  auto info = platform::Fs().Lstat(dir);
  if (!info || !info->IsDir()) return false;
  auto resolved = platform::Fs().ResolveLinks(dir);
  return resolved && core::Utf8(*resolved) == text;
}

// Creates the marker with mode 0600; if it already exists, it is reopened, emptied and set back to
// 0600, so its content is always exactly content. Any other create error is returned as it is.
core::Status writeMarker(const std::filesystem::path& path, std::string_view content) {
  platform::FileSystem& fs = platform::Fs();
  auto file = fs.CreateExclusive(path, 0600);
  if (!file && platform::KindOf(file.error()) == platform::FsErrorKind::kExists) {
    file = fs.OpenWrite(path);
    if (file) {
      if (auto cut = (*file)->Truncate(0); !cut) return cut;
      if (auto mode = (*file)->Chmod(0600); !mode) return mode;
    }
  }
  if (!file) return std::unexpected(file.error());
  if (auto written = (*file)->Write(content); !written) {
    (void)(*file)->Close();  // the write's error is the one to report
    return written;
  }
  return (*file)->Close();
}

core::Status prepareFiles(const Client& client, const core::Context& ctx, const Release& release,
                          const std::filesystem::path& exe, const std::filesystem::path& work) {
  // The download lands inside work under a fixed name and is checked against the client's OS and
  // Arch before anything else uses it.
  const std::filesystem::path replacement = work / core::PathFromUtf8(replacementName(client.OS));
  if (auto got = download(client, ctx, release, replacement); !got) return got;
  if (auto image = checkImageFile(client.OS, client.Arch, replacement); !image) return image;
  // The replaced program keeps the old one's permission bits; set-id bits are never carried.
  auto old = platform::Fs().Stat(exe);
  if (!old) return std::unexpected(old.error());
  // An old mode of 04755, for example, gives the replacement 0755.
  return platform::Fs().Chmod(replacement, old->mode & 0777);
}

// Mode 0700 lets only the owner read and run the helper copy.
core::Status copyExecutable(const std::filesystem::path& from, const std::filesystem::path& to) {
  return CopyFile(from, to, 0700);
}

// A detached thread waits for the child and puts its result into done; the thread and the returned
// value share the child and the mailbox, so both live until the later of the two lets go.
core::Result<started> start(const System& system, const std::filesystem::path& program,
                            const std::vector<std::string>& args, platform::PipeEnd* input) {
  auto child = system.Handover().Start(program, args, input);
  if (!child) return std::unexpected(child.error());
  started s{std::shared_ptr<platform::DetachedChild>(std::move(*child)),
            std::make_shared<Mailbox>()};
  std::thread([c = s.child, done = s.done] { done->Put(c->Wait()); }).detach();
  return s;
}

// After the kill, the wait is bounded by stopWait.
void stop(const System& system, const started& child) {
  child.child->Kill();
  (void)child.done->GetFor(system.timings.stopWait);  // a child that ignores the kill is left
}

// Polls every poll interval until the marker holds exactly expected, the child ends, or limit or
// the parent context expires, when Sleep's error is returned. Other content keeps the loop going:
// an app.ready of 9.9.9 while 0.1.11 is awaited runs into the deadline.
core::Status waitMarker(const System& system, const core::Context& parent,
                        const std::filesystem::path& marker, std::string_view expected,
                        const started& child, core::Duration limit) {
  auto [ctx, cancel] = core::Context::WithTimeout(parent, system.Clock(), limit);
  // Releases the timeout context on every return from the loop.
  struct Cancel {
    core::CancelFunc& fn;
    ~Cancel() { fn(); }
  } cancelAtEnd{cancel};
  for (;;) {
    if (child.Ended()) return std::unexpected(HandoverFail(kExitedEarly));
    auto content = platform::Fs().ReadFile(marker);
    if (content && *content == expected) {
      // Confirmed and gone in the same moment is no working program.
      if (child.Ended()) return std::unexpected(HandoverFail(kExitedEarly));
      return core::Ok();
    }
    if (auto slept = core::Sleep(ctx, system.Clock(), system.timings.poll); !slept) return slept;
  }
}

// Makes up to attempts tries with renameDelay between them and no pause after the last; a
// not-found error is returned at once, since retrying cannot make the source appear.
core::Status renameRetry(const System& system, const std::filesystem::path& from,
                         const std::filesystem::path& to, int attempts) {
  core::Status moved;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    moved = platform::Fs().Rename(from, to);
    if (moved || platform::IsNotFound(moved.error())) return moved;
    if (attempt < attempts) {
      (void)core::Sleep(core::Context::Background(), system.Clock(), system.timings.renameDelay);
    }
  }
  return moved;
}

// The order matters: the target is moved aside first, then the replacement takes its place, and
// only then is the new version started and awaited.
core::Status replaceAndRestart(const System& system, const job& j, core::Duration confirm) {
  const int attempts = system.timings.renameAttempts;
  // The old program is still at the target here, so it is only restarted in rollback mode.
  if (auto aside = renameRetry(system, j.target, j.old(), attempts); !aside) {
    finish(j);
    return std::unexpected(Joined(aside.error(), launch(system, j, Mode::kRollback)));
  }
  // The replacement never reached the target, so only the old file needs putting back.
  if (auto placed = renameRetry(system, j.replacement(), j.target, attempts); !placed) {
    return std::unexpected(rollback(system, j, placed.error(), /*newInPlace=*/false));
  }
  // Only the confirming launch uses the confirm argument; rollback keeps system's own timings.
  System confirming = system;
  confirming.timings.confirm = confirm;
  if (auto launched = launch(confirming, j, Mode::kReady); !launched) {
    return std::unexpected(rollback(system, j, launched.error(), /*newInPlace=*/true));
  }
  // finish comes only after the new version confirmed.
  finish(j);
  return core::Ok();
}

core::Status launch(const System& system, const job& j, Mode mode) {
  // The rollback start is neither tracked nor awaited: the child handle is released at once.
  if (mode == Mode::kRollback) {
    auto child =
        system.Handover().Start(j.exe, {std::string(kRollbackFlag), core::Utf8(j.work)}, nullptr);
    if (!child) return std::unexpected(child.error());
    return core::Ok();  // released at once: the helper does not wait for the old version
  }
  // The ready start waits for the app-ready marker to hold j.version, and the child is killed if
  // it ends early or does not confirm in time.
  auto child = start(system, j.exe, {std::string(kReadyFlag), core::Utf8(j.work)}, nullptr);
  if (!child) return std::unexpected(child.error());
  if (auto confirmed =
          waitMarker(system, core::Context::Background(), j.work / core::PathFromUtf8(kAppReady),
                     j.version, *child, system.timings.confirm);
      !confirmed) {
    stop(system, *child);
    return confirmed;
  }
  return core::Ok();
}

namespace {

// Puts the old program back at the target. A move that keeps failing (the file held open for a
// long moment) gets a second road: a copy beside the target renamed into place, so that the
// install path is never left without a program while the old file still exists.
core::Status Restore(const System& system, const job& j) {
  // The first road tries the plain rename restoreAttempts times.
  auto moved = renameRetry(system, j.old(), j.target, system.timings.restoreAttempts);
  if (moved) return moved;
  auto mode = platform::Fs().Stat(j.old());
  // The copy is hidden beside the target, for example .tool.exe.restore- followed by random hex,
  // so the final rename stays inside one folder.
  const std::filesystem::path copy =
      j.target.parent_path() / core::PathFromUtf8("." + core::Utf8(j.target.filename()) +
                                                  ".restore-" + system.Random().Hex(4));
  // Without the old file's mode, the copy is skipped and the Stat error stands in as the copy's
  // failure.
  core::Status copied = mode ? CopyFile(j.old(), copy, mode->mode & 0777)
                             : core::Status(std::unexpected(mode.error()));
  if (copied) copied = renameRetry(system, copy, j.target, system.timings.renameAttempts);
  if (copied) return copied;
  (void)platform::Fs().Remove(copy);  // a failed copy is of no use to anyone
  return std::unexpected(core::Error::Join({moved.error(), copied.error()}));
}

// Nobody sees the helper's errors: a work directory the user must recover from says why.
core::Error Recorded(const job& j, core::Error err) {
  (void)writeMarker(j.work / core::PathFromUtf8(kErrorFile),
                    err.Text() + "\n");  // the last word: nothing to add
  return err;
}

}  // namespace

// If the new program is at the target, it is moved back to the replacement name first; then the
// old file is restored. Only when both succeed is the job finished and the old program relaunched
// in rollback mode. When either step fails, the error is written into work and the job is not
// marked completed.
core::Error rollback(const System& system, const job& j, const core::Error& cause,
                     bool newInPlace) {
  const int attempts = system.timings.renameAttempts;
  if (newInPlace) {
    if (auto back = renameRetry(system, j.target, j.replacement(), attempts); !back) {
      return Recorded(
          j, core::Error::Join({cause, core::Errorf(kCannotMoveNew, j.old(), back.error())}));
    }
  }
  if (auto restored = Restore(system, j); !restored) {
    return Recorded(
        j, core::Error::Join({cause, core::Errorf(kCannotRestore, j.old(), restored.error())}));
  }
  finish(j);
  return Joined(cause, launch(system, j, Mode::kRollback));
}

// An empty completed marker in work; a write error is ignored.
void finish(const job& j) {
  (void)writeMarker(j.work / core::PathFromUtf8(kCompleted),
                    "");  // a missing mark only delays the sweep
}

}  // namespace detail
}  // namespace quorvex::update
