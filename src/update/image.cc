/*
 * Decides whether a file's leading bytes form a program this build can launch. When they do not,
 * it returns an error message taken from the Windows or the Linux set. checkImageFile reads at
 * most kImageHeadLimit bytes into a string and hands them to checkImage. checkImage sends
 * "windows" to the PE check and every other os to the ELF check. Both checks read header fields
 * through Le, which yields nothing for a field that would run past the bytes held, so a truncated
 * head becomes a refusal.
 */
#include "update/image.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/fs.h"

namespace quorvex::update::detail {
namespace {

// The three refusals one platform gives, in the order the checks reach them: not an image, not
// runnable, wrong machine.
struct Messages {
  std::string_view notImage;
  std::string_view notRunnable;
  std::string_view otherMachine;
};

constexpr Messages kWindows{"Windows 更新包不是有效的程序。", "Windows 更新包不是可运行的 exe。",
                            "Windows 更新包与当前架构不匹配。"};
constexpr Messages kLinux{"Linux 更新包不是有效的程序。", "Linux 更新包不是可运行的程序。",
                          "Linux 更新包与当前架构不匹配。"};

// Little-endian integers at an offset, nothing past the end.
std::optional<std::uint64_t> Le(std::string_view bytes, std::size_t offset, std::size_t size) {
  // The subtraction comes after the offset test, so offset + size is never computed and cannot
  // overflow. For example, with 10 bytes, offset 8 and size 4, 10 - 8 = 2 < 4, so nothing is
  // returned.
  if (offset > bytes.size() || bytes.size() - offset < size) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Byte i fills bits 8i to 8i+7. The unsigned char cast keeps bytes at 0x80 and above from
    // sign-extending. The bytes 0x64 0x86 give 0x8664.
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return v;
}

core::Status Refuse(std::string_view text) {
  return std::unexpected(core::Error(std::string(text)));
}

core::Status CheckPE(std::string_view arch, std::string_view head) {
  const Messages& m = kWindows;
  // substr clamps to the size, so a head shorter than two bytes compares unequal and is refused as
  // not an image.
  if (head.substr(0, 2) != "MZ") return Refuse(m.notImage);
  const auto peOffset = Le(head, 0x3c, 4);
  // The 4-byte value at 0x3c locates the signature, which must match all four bytes, including the
  // two NULs. That is why the view is built with an explicit length.
  if (!peOffset || head.substr(*peOffset, 4) != std::string_view("PE\0\0", 4)) {
    return Refuse(m.notImage);
  }
  // The COFF header follows the four signature bytes, with the machine at +0, the optional-header
  // size at +16 and the characteristics at +18.
  const std::size_t coff = *peOffset + 4;
  const auto machine = Le(head, coff, 2);
  const auto optionalSize = Le(head, coff + 16, 2);
  const auto characteristics = Le(head, coff + 18, 2);
  if (!machine || !optionalSize || !characteristics) return Refuse(m.notImage);
  constexpr std::uint64_t kExecutableImage = 0x0002;
  constexpr std::uint64_t kDLL = 0x2000;
  // An image with no optional header, one not flagged as an executable image, or one flagged as a
  // DLL is refused as not runnable, whatever its machine.
  if (*optionalSize == 0 || (*characteristics & kExecutableImage) == 0 ||
      (*characteristics & kDLL) != 0) {
    return Refuse(m.notRunnable);
  }
  // Only amd64 and arm64 map to a machine value; every other arch wants 0.
  const std::uint64_t want = arch == "amd64" ? 0x8664 : arch == "arm64" ? 0xAA64 : 0;
  if (*machine != want) return Refuse(m.otherMachine);
  return core::Ok();
}

// A position-independent executable is a shared object that names an interpreter.
bool HasInterpreter(std::string_view head) {
  // ELF64 header fields: the program-header table offset at 0x20, the entry size at 0x36 and the
  // entry count at 0x38.
  const auto phoff = Le(head, 0x20, 8);
  const auto phentsize = Le(head, 0x36, 2);
  const auto phnum = Le(head, 0x38, 2);
  // Each entry's leading 4-byte type is read, so the entry size must be at least 4. The first
  // entry that runs past the head ends the search with false, so program headers beyond the bytes
  // held count as no interpreter.
  if (!phoff || !phentsize || !phnum || *phentsize < 4) return false;
  constexpr std::uint64_t kInterp = 3;
  for (std::uint64_t i = 0; i < *phnum; ++i) {
    const auto type = Le(head, *phoff + i * *phentsize, 4);
    if (!type) return false;
    if (*type == kInterp) return true;
  }
  return false;
}

core::Status CheckELF(std::string_view arch, std::string_view head) {
  const Messages& m = kLinux;
  constexpr std::size_t kHeaderSize = 64;
  // The fixed 64-byte header is required first, which is why the Le reads at 0x10 and 0x12 below
  // cannot fail and are dereferenced unchecked.
  if (head.size() < kHeaderSize || head.substr(0, 4) !=
                                       "\x7f"
                                       "ELF")
    return Refuse(m.notImage);
  constexpr char kClass64 = 2;
  constexpr char kLittleEndian = 1;
  if (head[4] != kClass64 || head[5] != kLittleEndian) return Refuse(m.notImage);
  const std::uint64_t type = *Le(head, 0x10, 2);
  const std::uint64_t machine = *Le(head, 0x12, 2);
  constexpr std::uint64_t kExec = 2;
  constexpr std::uint64_t kDyn = 3;
  // An executable passes outright. A shared object passes only when it names an interpreter, which
  // tells a position-independent executable from a plain library.
  if (type != kExec && !(type == kDyn && HasInterpreter(head))) return Refuse(m.notRunnable);
  constexpr std::uint64_t kX8664 = 62;
  constexpr std::uint64_t kAArch64 = 183;
  const std::uint64_t want = arch == "amd64" ? kX8664 : arch == "arm64" ? kAArch64 : 0;
  if (machine != want) return Refuse(m.otherMachine);
  return core::Ok();
}

}  // namespace

core::Status checkImage(std::string_view os, std::string_view arch, std::string_view head) {
  // Only the exact string "windows" selects PE; any other os, an empty one included, is checked as
  // ELF.
  if (os == "windows") return CheckPE(arch, head);
  return CheckELF(arch, head);
}

core::Status checkImageFile(std::string_view os, std::string_view arch,
                            const std::filesystem::path& path) {
  // The message set is chosen before opening, so a file that cannot be opened or read still gets
  // its platform's message.
  const Messages& m = os == "windows" ? kWindows : kLinux;
  auto file = platform::Fs().OpenRead(path);
  if (!file) return Refuse(m.notImage);
  // Fills up to kImageHeadLimit bytes, looping because one read may return fewer. A zero-byte read
  // means end of file and leaves the head shorter.
  std::string head(kImageHeadLimit, '\0');
  std::size_t filled = 0;
  while (filled < head.size()) {
    auto n = (*file)->Read(std::span<char>(head.data() + filled, head.size() - filled));
    if (!n) return Refuse(m.notImage);
    if (*n == 0) break;
    filled += *n;
  }
  // Drops the unread zero fill, so the checks see the file's real length and Le refuses fields
  // beyond its end.
  head.resize(filled);
  (void)(*file)->Close();  // opened for reading only: nothing to lose
  return checkImage(os, arch, head);
}

}  // namespace quorvex::update::detail
