#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cwctype>
#include <memory>

#include "core/format.h"
#include "core/random.h"
#include "core/utf8.h"
#include "platform/handle.h"
#include "platform/windows/command_line.h"
#include "platform/windows/environment_block.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

const core::Error ErrExecutableNotFound("executable file not found in %PATH%");

namespace {

namespace fs = std::filesystem;
using windows::Handle;
using SteadyClock = std::chrono::steady_clock;

// How long the pipes are read after the child exited or was killed; a grandchild that keeps
// them open beyond that is not waited for.
constexpr auto kDrainTime = std::chrono::milliseconds(250);
constexpr DWORD kChunk = 65536;

core::Error StartError(const fs::path& program, DWORD code) {
  return core::Error(
      core::Sprintf("start %s: %s", windows::PathText(program), windows::SystemMessage(code)));
}

core::Error Refused(const fs::path& program, std::string_view why) {
  return core::Error(core::Sprintf("start %s: %s", windows::PathText(program), why));
}

// Characters cmd.exe passes on as they are outside quotes; anything else puts the argument in
// quotes, where & | < > ( ) ^ and white space lose their meaning to cmd.
bool CmdLeavesAlone(wchar_t c) {
  if (c >= 0x80) return !std::iswcntrl(c);
  return std::iswalnum(c) || std::wstring_view(L"#$*+-./:?@\\_").find(c) != std::wstring_view::npos;
}

// What no quoting carries through cmd.exe unchanged: "%" expands variables even inside quotes
// (and Wine expands a batch file's %1 once more), a quote is read as a quote by cmd but as
// an escaped one by the program's runtime, and a line break ends the command.
std::optional<std::string_view> CmdCannotPass(std::wstring_view text) {
  if (text.find(L'%') != std::wstring_view::npos) return "%";
  if (text.find(L'"') != std::wstring_view::npos) return "a double quote";
  if (text.find_first_of(L"\r\n") != std::wstring_view::npos) return "a line break";
  return std::nullopt;
}

void AppendBatchArgument(std::wstring& line, std::wstring_view arg) {
  // A trailing backslash is quoted too, so that a batch file's "%~1" cannot make it escape the
  // quote that follows.
  const bool quote =
      arg.empty() || arg.back() == L'\\' || !std::ranges::all_of(arg, CmdLeavesAlone);
  if (!quote) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  line += arg;
  // Backslashes before the closing quote would escape it for the program's runtime.
  const std::size_t kept = arg.find_last_not_of(L'\\');
  line.append(kept == std::wstring_view::npos ? arg.size() : arg.size() - kept - 1, L'\\');
  line.push_back(L'"');
}

bool IsBatchFile(const fs::path& program) {
  // The system ignores trailing dots and spaces of a name, and so runs "x.bat. " as a batch file.
  std::wstring name = program.filename().native();
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
  const auto endsWith = [&](std::wstring_view suffix) {
    return name.size() >= suffix.size() &&
           ::CompareStringOrdinal(name.data() + name.size() - suffix.size(),
                                  static_cast<int>(suffix.size()), suffix.data(),
                                  static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
  };
  return endsWith(L".cmd") || endsWith(L".bat");
}

struct CommandLine {
  std::wstring application;
  std::wstring line;
};

// The system would run a batch file through cmd.exe with the arguments as they stand, where
// outside text can add commands of its own. It is run here through cmd.exe explicitly, with
// AutoRun commands off, command extensions on and delayed expansion off, and every argument in
// a form cmd passes to the batch file unchanged; what cannot be passed so is refused.
core::Result<CommandLine> BatchCommand(const fs::path& program, const std::wstring& programText,
                                       const std::vector<std::wstring>& args) {
  if (auto what = CmdCannotPass(programText)) {
    return std::unexpected(Refused(program, core::Sprintf("a batch file whose path holds %s "
                                                          "cannot be run safely",
                                                          *what)));
  }
  if (::GetFileAttributesW(programText.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return std::unexpected(StartError(program, ::GetLastError()));
  }
  std::array<wchar_t, MAX_PATH> system{};
  const UINT size = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (size == 0 || size >= system.size()) {
    return std::unexpected(StartError(program, ::GetLastError()));
  }
  CommandLine command;
  command.application = std::wstring(system.data(), size) + L"\\cmd.exe";
  command.line =
      L"\"" + command.application + L"\" /d /e:ON /v:OFF /s /c \"\"" + programText + L"\"";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (auto what = CmdCannotPass(args[i])) {
      return std::unexpected(
          Refused(program, core::Sprintf("argument %d holds %s, which cannot be passed to a batch "
                                         "file safely",
                                         static_cast<int>(i + 1), *what)));
    }
    command.line.push_back(L' ');
    AppendBatchArgument(command.line, args[i]);
  }
  command.line.push_back(L'"');
  return command;
}

core::Result<CommandLine> CommandFor(const ProcessSpec& spec) {
  // A relative program is taken from the working folder, as on every platform.
  const fs::path program =
      spec.program.is_absolute() || spec.dir.empty() ? spec.program : spec.dir / spec.program;
  const std::wstring programText = windows::SystemPath(program);
  std::vector<std::wstring> args;
  for (const std::string& arg : spec.args) {
    // The command line ends at a NUL: the rest would be lost without a word.
    if (arg.find('\0') != std::string::npos) {
      return std::unexpected(Refused(program, "an argument holds a NUL character"));
    }
    // Bytes that are not UTF-8 have no UTF-16 form: the child would get U+FFFD in their place.
    if (!core::ValidUTF8(arg)) {
      return std::unexpected(Refused(program, "an argument is not valid UTF-8 text"));
    }
    args.push_back(windows::Wide(arg));
  }
  if (IsBatchFile(program)) return BatchCommand(program, programText, args);
  return CommandLine{programText, windows::NativeCommandLine(programText, args)};
}

// A pipe whose end in this program does overlapped I/O, so that one thread waits on the child,
// its input, both outputs and the context at once; the system's anonymous pipes cannot.
struct Pipe {
  Handle ours;
  Handle theirs;
};

core::Result<Pipe> MakePipe(bool childWrites) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name =
      L"\\\\.\\pipe\\quorvex-process-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
      std::to_wstring(++counter) + L"-" + windows::Wide(core::SystemRandom().Hex(8));
  // The first instance only and no second one: nobody else can be on the other end.
  Handle ours(::CreateNamedPipeW(
      name.c_str(),
      (childWrites ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
          FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kChunk,
      kChunk, 0, nullptr));
  if (!ours) {
    return std::unexpected(core::Error("create pipe: " + windows::SystemMessage(::GetLastError())));
  }
  // The child may ask about its end (and set the state of its input), as runtimes do.
  const DWORD access =
      childWrites ? GENERIC_WRITE | FILE_READ_ATTRIBUTES : GENERIC_READ | FILE_WRITE_ATTRIBUTES;
  Handle theirs(::CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!theirs) {
    return std::unexpected(core::Error("open pipe: " + windows::SystemMessage(::GetLastError())));
  }
  return Pipe{std::move(ours), std::move(theirs)};
}

core::Result<Handle> OpenNull() {
  Handle null(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  if (!null) {
    return std::unexpected(core::Error("open NUL: " + windows::SystemMessage(::GetLastError())));
  }
  return null;
}

// One overlapped read or write at a time on this program's end of a pipe.
class PipeIo {
 public:
  PipeIo() = default;
  explicit PipeIo(Handle pipe)
      : pipe_(std::move(pipe)), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  PipeIo(const PipeIo&) = delete;
  PipeIo& operator=(const PipeIo&) = delete;
  ~PipeIo() { Close(); }

  bool open() const { return static_cast<bool>(pipe_); }
  bool pending() const { return pending_; }
  bool done() const { return pending_ && HasOverlappedIoCompleted(&overlapped_); }
  HANDLE event() const { return event_.get(); }

  void StartRead() { Start(::ReadFile(pipe_.get(), buffer_.data(), kChunk, nullptr, Reset())); }
  void StartWrite(std::string_view bytes) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kChunk));
    Start(::WriteFile(pipe_.get(), bytes.data(), n, nullptr, Reset()));
  }

  // The bytes the finished operation moved; none when the pipe has ended (and is closed).
  std::optional<std::string_view> Finish() {
    pending_ = false;
    DWORD n = 0;
    if (!::GetOverlappedResult(pipe_.get(), &overlapped_, &n, FALSE)) {
      Close();
      return std::nullopt;
    }
    return std::string_view(buffer_.data(), n);
  }

  void Close() {
    if (pending_) {
      // The system writes into the buffer until the cancel has taken effect.
      ::CancelIoEx(pipe_.get(), &overlapped_);
      DWORD n = 0;
      (void)::GetOverlappedResult(pipe_.get(), &overlapped_, &n, TRUE);
      pending_ = false;
    }
    pipe_ = Handle();
  }

 private:
  OVERLAPPED* Reset() {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    return &overlapped_;
  }

  void Start(BOOL finished) {
    if (!finished && ::GetLastError() != ERROR_IO_PENDING) {
      Close();
      return;
    }
    pending_ = true;
  }

  Handle pipe_;
  Handle event_;
  OVERLAPPED overlapped_{};
  std::array<char, kChunk> buffer_{};
  bool pending_ = false;
};

// Set when the context ends; shared with the callback, which may still run after Run returned.
struct Wake {
  Handle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// A job that holds the child and everything it starts, so that they can be ended together; when
// this program ends first, the system ends them with it.
core::Result<Handle> MakeJob() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) {
    return std::unexpected(core::Error("create job: " + windows::SystemMessage(::GetLastError())));
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return std::unexpected(core::Error("set up job: " + windows::SystemMessage(::GetLastError())));
  }
  return job;
}

// What a child that ended by itself left running goes on, as a detached grandchild does
// elsewhere; only the context's end ends the whole tree.
void LetGo(const Handle& job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  (void)::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits);
}

struct ChildPipes {
  PipeIo input;
  PipeIo out;
  PipeIo err;
};

class Child {
 public:
  Child(Handle process, Handle job, const ProcessSpec& spec, std::shared_ptr<Wake> wake,
        Pipe* input, Pipe& out, Pipe* err)
      : process_(std::move(process)),
        job_(std::move(job)),
        spec_(spec),
        wake_(std::move(wake)),
        input_(input ? std::move(input->ours) : Handle()),
        out_(std::move(out.ours)),
        err_(err ? std::move(err->ours) : Handle()) {}

  ProcessExit Wait(const core::Context& ctx) {
    for (;;) {
      if (exited_) input_.Close();
      if (exited_ && !drainUntil_) drainUntil_ = SteadyClock::now() + kDrainTime;
      const bool reading = out_.open() || err_.open();
      if (!reading && exited_) break;
      if (drainUntil_ && SteadyClock::now() >= *drainUntil_) break;
      if (!reading && result_.killedBy) break;
      if (!WaitOnce(ctx)) break;
    }
    if (!exited_) {
      ::WaitForSingleObject(process_.get(), INFINITE);
      TakeExitCode();
    }
    if (!result_.killedBy) LetGo(job_);
    return std::move(result_);
  }

 private:
  void TakeExitCode() {
    exited_ = true;
    DWORD code = 0;
    if (::GetExitCodeProcess(process_.get(), &code)) result_.code = static_cast<int>(code);
  }

  void Kill(const core::Context& ctx) {
    if (result_.killedBy) return;
    result_.killedBy = ctx.Err().value_or(core::ErrCanceled);
    ::TerminateJobObject(job_.get(), 1);
    input_.Close();
    drainUntil_ = SteadyClock::now() + kDrainTime;
  }

  void StartTransfers() {
    if (out_.open() && !out_.pending()) out_.StartRead();
    if (err_.open() && !err_.pending()) err_.StartRead();
    if (input_.open() && !input_.pending()) {
      if (written_ < spec_.input.size()) {
        input_.StartWrite(std::string_view(spec_.input).substr(written_));
      } else {
        input_.Close();
      }
    }
  }

  DWORD TimeoutMillis() const {
    if (!drainUntil_) return INFINITE;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*drainUntil_ - SteadyClock::now());
    return static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0));
  }

  // Waits for the next thing to happen; false when there is nothing left to wait for.
  bool WaitOnce(const core::Context& ctx) {
    StartTransfers();
    std::array<HANDLE, 5> handles{};
    DWORD count = 0;
    if (!result_.killedBy && !exited_) handles[count++] = wake_->event.get();
    if (!exited_) handles[count++] = process_.get();
    for (const PipeIo* io : {&out_, &err_, &input_}) {
      if (io->pending()) handles[count++] = io->event();
    }
    if (count == 0) return false;
    ::WaitForMultipleObjects(count, handles.data(), FALSE, TimeoutMillis());
    // A child that ended on its own before the cancel arrived was not killed: its answer stands,
    // even while its pipes are still being read.
    if (!exited_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) TakeExitCode();
    if (!result_.killedBy && !exited_ &&
        ::WaitForSingleObject(wake_->event.get(), 0) == WAIT_OBJECT_0) {
      Kill(ctx);
    }
    if (out_.done()) Deliver(out_.Finish(), /*isErr=*/false);
    if (err_.done()) Deliver(err_.Finish(), /*isErr=*/true);
    if (input_.done()) {
      if (auto moved = input_.Finish()) written_ += moved->size();
    }
    return true;
  }

  void Deliver(std::optional<std::string_view> chunk, bool isErr) {
    if (!chunk || chunk->empty()) return;
    if (isErr) {
      result_.err.append(*chunk);
    } else if (spec_.onOutput) {
      spec_.onOutput(*chunk);
    } else {
      result_.out.append(*chunk);
    }
  }

  Handle process_;
  Handle job_;
  const ProcessSpec& spec_;
  std::shared_ptr<Wake> wake_;
  PipeIo input_;
  PipeIo out_;
  PipeIo err_;
  ProcessExit result_;
  bool exited_ = false;
  std::size_t written_ = 0;
  std::optional<SteadyClock::time_point> drainUntil_;
};

// The attribute list that limits what the child inherits to its three standard handles.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ok_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritOnly() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

class WindowsProcesses final : public Processes {
 public:
  core::Result<ProcessExit> Run(const core::Context& ctx, const ProcessSpec& spec) override {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    auto command = CommandFor(spec);
    if (!command) return std::unexpected(command.error());

    std::optional<Pipe> input;
    Handle null;
    if (spec.input.empty()) {
      auto opened = OpenNull();
      if (!opened) return std::unexpected(opened.error());
      null = std::move(*opened);
    } else {
      auto p = MakePipe(/*childWrites=*/false);
      if (!p) return std::unexpected(p.error());
      input = std::move(*p);
    }
    auto out = MakePipe(/*childWrites=*/true);
    if (!out) return std::unexpected(out.error());
    std::optional<Pipe> err;
    if (!spec.mergeOutput) {
      auto p = MakePipe(/*childWrites=*/true);
      if (!p) return std::unexpected(p.error());
      err = std::move(*p);
    }
    auto job = MakeJob();
    if (!job) return std::unexpected(job.error());
    auto wake = std::make_shared<Wake>();
    if (!wake->event) {
      return std::unexpected(
          core::Error("create event: " + windows::SystemMessage(::GetLastError())));
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input ? input->theirs.get() : null.get();
    startup.StartupInfo.hStdOutput = out->theirs.get();
    startup.StartupInfo.hStdError = err ? err->theirs.get() : out->theirs.get();
    std::vector<HANDLE> inherited = {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput};
    if (err) inherited.push_back(err->theirs.get());
    for (HANDLE h : inherited) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    InheritOnly attributes(inherited);
    if (!attributes.ok()) {
      return std::unexpected(StartError(spec.program, ::GetLastError()));
    }
    startup.lpAttributeList = attributes.get();

    std::wstring environment = windows::EnvironmentBlock(spec.env);
    const std::wstring dir = spec.dir.empty() ? std::wstring() : windows::SystemPath(spec.dir);
    PROCESS_INFORMATION info{};
    // Suspended until it is in its job, so that nothing it starts can escape the job.
    const BOOL started = ::CreateProcessW(
        command->application.c_str(), command->line.data(), nullptr, nullptr, TRUE,
        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
            EXTENDED_STARTUPINFO_PRESENT,
        environment.data(), dir.empty() ? nullptr : dir.c_str(), &startup.StartupInfo, &info);
    const DWORD startCode = ::GetLastError();
    null = Handle();
    if (input) input->theirs = Handle();
    out->theirs = Handle();
    if (err) err->theirs = Handle();
    if (!started) return std::unexpected(StartError(spec.program, startCode));
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    if (!::AssignProcessToJobObject(job->get(), process.get())) {
      const DWORD code = ::GetLastError();
      ::TerminateProcess(process.get(), 1);
      return std::unexpected(StartError(spec.program, code));
    }
    ::ResumeThread(thread.get());

    const core::DoneCallback onDone = ctx.OnDone([wake] { ::SetEvent(wake->event.get()); });
    Child child(std::move(process), std::move(*job), spec, wake, input ? &*input : nullptr, *out,
                err ? &*err : nullptr);
    return child.Wait(ctx);
  }
};

}  // namespace

const ProgramConvention& SystemProgramConvention() {
  static const ProgramConvention convention{
      .listSeparator = ';',
      .quotedListEntries = true,
      .suffixes = {".exe", ".cmd", ".bat"},
      .needsExecutePermission = false,
  };
  return convention;
}

Processes& SystemProcesses() {
  static auto* processes = new WindowsProcesses();
  return *processes;
}

}  // namespace quorvex::platform
