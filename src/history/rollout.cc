/*
 * Reads session files that hold JSON lines, plain or Zstandard-compressed, takes the model
 * provider named in their first line, and builds a copy in which only that provider token is
 * replaced. Every read of a file goes through Rollout::Open, which refuses a path through a link
 * and a file whose size or time differs from the scan's. Reader then wraps the open file in a
 * PlainReader, or in a ZstdReader whose decoder window is bounded. Provider streams only the first
 * line, while CheckContent and Rewrite decode the whole content under kMaxContentSize.
 * ScanRollouts and RemoveStaleSessionTemps share one folder walk, and Compress writes the single
 * frame that a compressed rewrite returns.
 */
#include "history/rollout.h"

// The frame-header parser is part of libzstd's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>

#include "core/clock.h"
#include "core/path.h"
#include "core/strings.h"
#include "history/lock.h"
#include "json/encode.h"
#include "json/query.h"
#include "json/scan.h"
#include "lazyre/lazyre.h"
#include "platform/walk.h"
#include "steady/steady.h"

namespace quorvex::history {

const core::Error ErrUnsafe("无法安全识别会话文件");
const core::Error ErrChanged("会话或配置在预览后有变化，请重新预览");

namespace {

namespace fs = std::filesystem;

// The first capture is the thread's UUID. A second UUID after an underscore is matched but not
// captured, so such a file belongs to the first UUID's thread. The pattern is case-insensitive,
// including the optional ".zst" suffix, while Compressed tests the suffix with case.
const lazyre::RE kRolloutName = lazyre::New(
    "(?i)^rollout-\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}-"
    "([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})"
    "(?:_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})?\\.jsonl(?:\\.zst)?$");

constexpr std::string_view kCompressedSuffix = ".zst";
// The largest Zstandard frame header: magic, descriptor, window, dictionary id, content size.
constexpr std::size_t kFrameHeaderMax = 18;
// Size of each request Provider makes while it collects the first line; a request is also cut to
// what remains of the header limit.
constexpr std::size_t kLineBuffer = 4096;

// Sets the size of `s` without zero-filling new bytes: every byte up to the size is written
// before it is read. Session files are large, and filling buffers only to overwrite them doubled
// the cost of a rewrite.
void ResizeForOverwrite(std::string& s, std::size_t n) {
  s.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
}

// Deleter that lets unique_ptr release a decompression context with the library's own free
// function.
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using Decoder = std::unique_ptr<ZSTD_DCtx, DCtxFree>;

// A decoder whose window, and so its memory, is bounded.
core::Result<Decoder> NewDecoder() {
  Decoder d(ZSTD_createDCtx());
  // A context that cannot be created, or that refuses the window limit, is reported as ErrUnsafe.
  // With the limit set, a frame asking for a window above 2^26 bytes fails when it is decoded
  // instead of being allocated.
  if (!d ||
      ZSTD_isError(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, kMaxDecoderWindowLog))) {
    return std::unexpected(ErrUnsafe);
  }
  return d;
}

// Serves the bytes already taken from the file's start, then reads on from the file, so the caller
// sees the file from byte zero. A call returns either prefix bytes or file bytes, never both, so a
// read may be short and callers loop until 0.
class PlainReader final : public ContentReader {
 public:
  PlainReader(platform::File& file, std::string prefix) : file_(file), prefix_(std::move(prefix)) {}

  core::Result<std::size_t> Read(std::span<char> buffer) override {
    if (used_ < prefix_.size()) {
      const std::size_t n = std::min(buffer.size(), prefix_.size() - used_);
      std::copy_n(prefix_.data() + used_, n, buffer.data());
      used_ += n;
      return n;
    }
    return file_.Read(buffer);
  }

 private:
  platform::File& file_;
  std::string prefix_;
  std::size_t used_ = 0;
};

// Streams decompressed content, using `prefix` as its first input and then refilling from the file
// in 128 KiB blocks. Any number of concatenated frames is decoded, and a stream that ends inside a
// frame is reported as ErrUnsafe.
class ZstdReader final : public ContentReader {
 public:
  ZstdReader(platform::File& file, Decoder decoder, std::string prefix)
      : file_(file), decoder_(std::move(decoder)), prefix_(std::move(prefix)) {
    // in_ points into prefix_, which the object owns, so the bytes stay valid for the reader's
    // life; the first Read decodes them before the file is touched.
    in_ = {prefix_.data(), prefix_.size(), 0};
  }

  core::Result<std::size_t> Read(std::span<char> buffer) override {
    ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
    for (;;) {
      // Input is refilled only once the current input is used up; a file read of 0 marks the end
      // and leaves the input empty.
      if (in_.pos == in_.size && !eof_) {
        auto n = file_.Read(input_);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) eof_ = true;
        in_ = {input_.data(), *n, 0};
      }
      const bool fed = in_.pos < in_.size;
      const std::size_t hint = ZSTD_decompressStream(decoder_.get(), &out, &in_);
      if (ZSTD_isError(hint)) return std::unexpected(ErrUnsafe);
      // A hint of 0 means a frame was completed and flushed. A call with no input can return a
      // nonzero hint for the next frame's header even though the last frame ended. So frameDone_
      // changes only when input was fed or a frame ended, otherwise a file ending exactly on a
      // frame boundary would look cut off.
      if (fed || hint == 0) frameDone_ = hint == 0;
      // Any output returns at once. An empty buffer can never take output, so it returns 0 at once
      // instead of looping.
      if (out.pos > 0 || buffer.empty()) return out.pos;
      // Without output the loop keeps reading, for example while only a frame header has arrived.
      if (eof_ && in_.pos == in_.size) {
        if (!frameDone_) return std::unexpected(ErrUnsafe);  // cut off inside a frame
        return 0;
      }
    }
  }

 private:
  platform::File& file_;
  Decoder decoder_;
  std::string prefix_;
  std::array<char, 1 << 17> input_{};
  ZSTD_inBuffer in_{};
  bool eof_ = false;
  // True at the start, so a file with no bytes at all reads as empty content.
  bool frameDone_ = true;
};

// Up to `limit` bytes from the file's current position.
core::Result<std::string> ReadAtMost(platform::File& file, std::size_t limit, std::size_t hint) {
  std::string data;
  // The buffer starts at `hint` bytes, but at least 4096, capped at `limit`, and doubles as it
  // fills. With hint Size + 1, as Rewrite passes, a file still of the seen size fits in the first
  // buffer with a byte to spare, so end of file is seen without regrowing.
  ResizeForOverwrite(data, std::min(limit, std::max<std::size_t>(hint, 4096)));
  std::size_t filled = 0;
  // Stops at end of file or after exactly `limit` bytes, so a longer file reads as `limit` bytes
  // and the caller can tell it is too large.
  while (filled < limit) {
    if (filled == data.size()) ResizeForOverwrite(data, std::min(limit, data.size() * 2));
    auto n = file.Read(std::span<char>(data.data() + filled, data.size() - filled));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    filled += *n;
  }
  data.resize(filled);
  return data;
}

// The whole content of Zstandard data (any number of frames), refused beyond `limit` bytes.
core::Result<std::string> DecodeAll(std::string_view data, std::size_t limit) {
  auto decoder = NewDecoder();
  if (!decoder) return std::unexpected(decoder.error());
  // Without a declared size, the output starts at four times the compressed size; a size declared
  // by the first frame gives that size + 1. Either is then kept between 4096 and limit + 1 bytes.
  // For example, a frame declaring 1000 bytes starts at 4096, and one declaring 100 MiB starts at
  // limit + 1.
  std::size_t initial = data.size() * 4;
  const unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR) {
    initial = static_cast<std::size_t>(std::min<unsigned long long>(declared + 1, limit + 1));
  }
  std::string out;
  // limit + 1 is the largest buffer: filling it proves the content exceeds `limit`, and that is
  // refused instead of growing further.
  ResizeForOverwrite(out, std::clamp<std::size_t>(initial, 4096, limit + 1));
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  std::size_t filled = 0;
  std::size_t hint = 1;
  for (;;) {
    if (filled == out.size()) {
      if (filled > limit) return std::unexpected(ErrUnsafe);
      ResizeForOverwrite(out, std::min(out.size() * 2, limit + 1));
    }
    ZSTD_outBuffer o{out.data(), out.size(), filled};
    const std::size_t before = in.pos;
    hint = ZSTD_decompressStream(decoder->get(), &o, &in);
    if (ZSTD_isError(hint)) return std::unexpected(ErrUnsafe);
    const bool progressed = o.pos > filled || in.pos > before;
    filled = o.pos;
    // The loop ends only when all input is consumed and the last frame is complete; a hint of 0
    // with input left means another frame follows.
    if (in.pos == in.size && hint == 0) break;
    // No progress while output room remains means the input ended inside a frame; empty data is
    // refused the same way.
    if (!progressed && filled < out.size()) return std::unexpected(ErrUnsafe);  // truncated
  }
  if (filled > limit) return std::unexpected(ErrUnsafe);
  out.resize(filled);
  return out;
}

}  // namespace

// The test is case-sensitive, so a name ending in ".ZST" is read as plain even though the name
// pattern accepts it.
bool Rollout::Compressed() const { return Path.ends_with(kCompressedSuffix); }

core::Result<std::unique_ptr<platform::File>> Rollout::Open() const {
  platform::FileSystem& fs = platform::Fs();
  const std::filesystem::path path = core::PathFromUtf8(Path);
  auto resolved = fs.ResolveLinks(path);
  // Resolving every link and comparing the result with the path itself refuses the file when the
  // file, or any folder above it, is a link.
  if (!resolved || !SamePath(*resolved, path)) return std::unexpected(ErrUnsafe);
  auto file = fs.OpenRead(path);
  if (!file) return std::unexpected(file.error());
  auto info = (*file)->Stat();
  // The opened file's own status is compared with the scan's size and nanosecond time, so a file
  // whose type, size or time differs gives ErrChanged.
  if (!info || !info->IsRegular() || info->size != Size || core::UnixNanos(info->modTime) != Time) {
    (void)(*file)->Close();  // only read: nothing to lose
    return std::unexpected(ErrChanged);
  }
  return file;
}

core::Result<std::unique_ptr<ContentReader>> Rollout::Reader(platform::File& source,
                                                             std::string prefix) const {
  // The prefix goes to either reader, so bytes already read are not lost.
  if (!Compressed()) return std::make_unique<PlainReader>(source, std::move(prefix));
  auto decoder = NewDecoder();
  if (!decoder) return std::unexpected(decoder.error());
  return std::make_unique<ZstdReader>(source, std::move(*decoder), std::move(prefix));
}

core::Result<std::string> Rollout::Provider(std::string_view id) const {
  auto file = Open();
  if (!file) return std::unexpected(file.error());
  std::string prefix;
  if (Compressed()) {
    // At most 18 bytes are read, enough for any frame header, before anything is decoded.
    auto head = ReadAtMost(**file, kFrameHeaderMax, kFrameHeaderMax);
    if (!head) return std::unexpected(ErrUnsafe);
    // A declared size above the limit is refused before anything is decoded; bytes that are not
    // a frame header are left to the decoder to refuse.
    ZSTD_frameHeader frame;
    // ZSTD_getFrameHeader returns 0 only for a complete header. A skippable frame or an undeclared
    // size passes this check and is bounded later by the decoder and the line limit.
    if (ZSTD_getFrameHeader(&frame, head->data(), head->size()) == 0 &&
        frame.frameType == ZSTD_frame && frame.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN &&
        frame.frameContentSize > static_cast<unsigned long long>(kMaxContentSize)) {
      return std::unexpected(ErrUnsafe);
    }
    // These bytes were already taken from the file, so they become the reader's first input.
    prefix = std::move(*head);
  }
  auto reader = Reader(**file, std::move(prefix));
  if (!reader) return std::unexpected(reader.error());

  std::string line;
  std::array<char, kLineBuffer> buffer;
  // Reading one byte past the limit tells a line of exactly kMaxHeaderLine bytes from a longer
  // one. Each request is cut to what is left, so at most `limit` bytes are ever kept.
  const std::size_t limit = kMaxHeaderLine + 1;
  while (line.size() < limit) {
    auto n = (*reader)->Read(
        std::span<char>(buffer.data(), std::min(buffer.size(), limit - line.size())));
    // Any read failure, including a decoding failure, is reported as ErrUnsafe.
    if (!n) return std::unexpected(ErrUnsafe);
    if (*n == 0) break;
    const std::string_view got(buffer.data(), *n);
    // Bytes after the newline are dropped: only the first line, newline included, is kept.
    const std::size_t newline = got.find('\n');
    if (newline != std::string_view::npos) {
      line.append(got.substr(0, newline + 1));
      break;
    }
    line.append(got);
  }
  // A line that filled `limit` bytes is refused, whether or not its last byte was the newline.
  // Content that ends before any newline is taken whole as the line.
  if (line.size() > static_cast<std::size_t>(kMaxHeaderLine)) return std::unexpected(ErrUnsafe);
  auto header = detail::HeaderProvider(line, id);
  if (!header) return std::unexpected(header.error());
  return std::move(header->value);
}

core::Status Rollout::CheckContent() const {
  // A plain file is read whole by Rewrite under kMaxFileSize, so only compressed content needs
  // decoding here.
  if (!Compressed()) return core::Ok();
  auto file = Open();
  if (!file) return std::unexpected(file.error());
  auto reader = Reader(**file);
  if (!reader) return std::unexpected(reader.error());
  std::array<char, 1 << 16> buffer;
  std::int64_t total = 0;
  // Decodes to the end, only counting the output. The reader refuses cut-off frames and oversized
  // windows, the count refuses content above kMaxContentSize, and the header line is not checked.
  for (;;) {
    auto n = (*reader)->Read(buffer);
    if (!n) return std::unexpected(ErrUnsafe);
    if (*n == 0) return core::Ok();
    total += static_cast<std::int64_t>(*n);
    if (total > kMaxContentSize) return std::unexpected(ErrUnsafe);
  }
}

core::Result<Rollout::Rewritten> Rollout::Rewrite(std::string_view id, std::string_view expected,
                                                  std::string_view replacement) const {
  auto file = Open();
  if (!file) return std::unexpected(file.error());
  // One byte over the file limit, with the seen size + 1 as the hint. The file is closed at once
  // because all of it is now in memory.
  auto bytes = ReadAtMost(**file, kMaxFileSize + 1, static_cast<std::size_t>(Size) + 1);
  (void)(*file)->Close();  // only read: nothing to lose
  // The size is compared again because the file may have changed between Open's check and the
  // read.
  if (!bytes || static_cast<std::int64_t>(bytes->size()) != Size || Size > kMaxFileSize) {
    return std::unexpected(ErrUnsafe);
  }
  std::string decoded;
  if (Compressed()) {
    auto content = DecodeAll(*bytes, kMaxContentSize);
    if (!content) return std::unexpected(content.error());
    decoded = std::move(*content);
  }
  const std::string_view content = Compressed() ? std::string_view(decoded) : *bytes;

  // Without a newline, the whole content is the line.
  const std::string_view line = content.substr(0, content.find('\n'));
  if (line.size() > static_cast<std::size_t>(kMaxHeaderLine)) return std::unexpected(ErrUnsafe);
  auto header = detail::HeaderProvider(line, id);
  // Any header failure is reported as ErrChanged, including one that HeaderProvider calls unsafe,
  // and so is a provider that differs from `expected`.
  if (!header || header->value != expected) return std::unexpected(ErrChanged);

  // The replacement is written as a JSON string. For example, the token "openai" with its quotes
  // is 8 bytes, while the replacement quo"rvex becomes "quo\"rvex", 11 bytes, so the content grows
  // by 3.
  const std::string token = json::Quote(replacement);
  // The line starts at byte 0, so the token's offset in the line is also its offset in the
  // content; the three pieces rebuild the content with only the token changed.
  const std::vector<std::string_view> pieces{content.substr(0, header->offset), token,
                                             content.substr(header->offset + header->raw.size())};
  if (Compressed()) {
    // The pieces become one frame at the default level, whatever frames the old file had.
    auto packed = detail::Compress(pieces, ZSTD_CLEVEL_DEFAULT);
    if (!packed) return std::unexpected(packed.error());
    return Rewritten{std::move(*bytes), std::move(*packed)};
  }
  std::string next;
  // The reserve is the exact final size, so the appends never reallocate.
  next.reserve(content.size() - header->raw.size() + token.size());
  for (std::string_view piece : pieces) next.append(piece);
  return Rewritten{std::move(*bytes), std::move(next)};
}

// Walks the regular files below the home's session folders, in lexical order and following no
// link (a session folder that is a link is not walked). An error of the walk ends it.
core::Status WalkSessionFolders(const fs::path& home, const platform::WalkVisitor& visit) {
  platform::FileSystem& fs = platform::Fs();
  for (const char* folder : {"sessions", "archived_sessions"}) {
    const fs::path root = home / core::PathFromUtf8(folder);
    // Lstat does not follow a link, so a session folder that is a link is not a directory here and
    // is skipped. A missing folder is skipped too, and any other error ends the walk.
    auto info = fs.Lstat(root);
    if (!info) {
      if (platform::IsNotFound(info.error())) continue;
      return std::unexpected(info.error());
    }
    if (!info->IsDir()) continue;
    auto walked = platform::Walk(fs, root, [&](const fs::path& path, const platform::FileInfo& fi) {
      // Links and other non-regular entries are dropped before the visitor sees them.
      return fi.IsRegular() ? visit(path, fi) : core::Ok();
    });
    if (!walked) return walked;
  }
  return core::Ok();
}

core::Result<Rollouts> ScanRollouts(const fs::path& home) {
  Rollouts found;
  auto walked = WalkSessionFolders(home, [&](const fs::path& path, const platform::FileInfo& fi) {
    // Only the file name decides: a name that does not match the pattern gives an empty id and is
    // skipped, whatever its folder.
    std::string id = detail::RolloutID(core::Utf8(path.filename()));
    if (id.empty()) return core::Ok();
    // The first file of an id stores its path, size and time. A later file with the same id, in
    // either folder, overwrites the entry with an empty Rollout, and a third keeps it empty
    // because the entry is no longer fresh.
    auto [it, fresh] = found.try_emplace(std::move(id));
    it->second =
        fresh ? Rollout{core::Utf8(path), fi.size, core::UnixNanos(fi.modTime)} : Rollout{};
    return core::Ok();
  });
  if (!walked) return std::unexpected(walked.error());
  return found;
}

void RemoveStaleSessionTemps(const fs::path& home) {
  // The set drops repeated targets and keeps them sorted, so each target is swept once.
  std::set<fs::path> swept;
  // What the walk meets is only noted: the folders change once it is done.
  (void)WalkSessionFolders(home, [&](const fs::path& path, const platform::FileInfo&) {
    // Only temporaries whose target is named like a session file are noted; a walk error is
    // ignored and only the notes gathered so far are swept.
    auto target = steady::TempSiblingTarget(core::Utf8(path.filename()));
    if (target && !detail::RolloutID(*target).empty()) {
      swept.insert(path.parent_path() / core::PathFromUtf8(*target));
    }
    return core::Ok();
  });
  for (const fs::path& file : swept) steady::RemoveStaleTemps(file);
}

namespace detail {

std::string RolloutID(std::string_view name) {
  auto groups = kRolloutName.FindStringSubmatch(name);
  // groups[0] is the whole match and groups[1] the first UUID; a name that does not match gives
  // fewer groups and an empty id.
  return groups.size() < 2 ? std::string() : core::AsciiLower(groups[1]);
}

core::Result<Header> HeaderProvider(std::string_view line, std::string_view id) {
  // The whole line must be one valid JSON value, so broken text or a second value after the object
  // is refused before any query.
  if (!json::Valid(line)) return std::unexpected(ErrUnsafe);
  auto type = json::Query(line, "type");
  auto payload = json::Query(line, "payload");
  auto headerID = json::Query(line, "payload.id");
  auto provider = json::Query(line, "payload.model_provider");
  // Every check must hold: type is "session_meta", payload is an object, payload.id is a string
  // equal to `id` ignoring ASCII case, and model_provider is a string at a nonzero offset.
  if (!type || type->type != json::Type::kString || type->Text() != "session_meta" || !payload ||
      payload->type != json::Type::kObject || !headerID || headerID->type != json::Type::kString ||
      core::AsciiLower(headerID->Text()) != core::AsciiLower(id) || !provider ||
      provider->type != json::Type::kString || provider->offset == 0) {
    return std::unexpected(ErrUnsafe);
  }
  // value is the string's decoded text; raw views the token inside `line`, quotes included, and
  // offset is where it starts, so both are valid only while `line` is.
  return Header{provider->Text(), provider->raw, provider->offset};
}

core::Result<std::string> Compress(const std::vector<std::string_view>& pieces, int level) {
  // Wraps a library error code in a core::Error carrying the code's name.
  const auto failed = [](std::size_t code) {
    return core::Error(std::string("zstd: ") + ZSTD_getErrorName(code));
  };
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> ctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  if (!ctx) return std::unexpected(core::Error("zstd: cannot create an encoder"));
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  // The checksum is turned on, and zero workers keep the compression on the calling thread.
  for (auto [param, value] : {std::pair{ZSTD_c_compressionLevel, level},
                              std::pair{ZSTD_c_checksumFlag, 1}, std::pair{ZSTD_c_nbWorkers, 0}}) {
    if (auto rc = ZSTD_CCtx_setParameter(ctx.get(), param, value); ZSTD_isError(rc)) {
      return std::unexpected(failed(rc));
    }
  }
  // The size is pledged, so the frame header declares it.
  if (auto rc = ZSTD_CCtx_setPledgedSrcSize(ctx.get(), total); ZSTD_isError(rc)) {
    return std::unexpected(failed(rc));
  }
  std::string out;
  // The output is sized once to the worst-case compressed size of all the pieces, so compression
  // never has to wait for output room.
  ResizeForOverwrite(out, ZSTD_compressBound(total));
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    ZSTD_inBuffer in{pieces[i].data(), pieces[i].size(), 0};
    // Each piece but the last is fed in continue mode until it is consumed; the last ends the
    // frame and loops until the returned remainder is 0. With no pieces, no frame is written and
    // the result is empty.
    const ZSTD_EndDirective mode = i + 1 == pieces.size() ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
      const std::size_t left = ZSTD_compressStream2(ctx.get(), &o, &in, mode);
      if (ZSTD_isError(left)) return std::unexpected(failed(left));
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) break;
    }
  }
  out.resize(o.pos);
  return out;
}

}  // namespace detail
}  // namespace quorvex::history
