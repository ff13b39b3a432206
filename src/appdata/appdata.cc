#include "appdata/appdata.h"

#include "core/path.h"
#include "json/decode.h"
#include "platform/fs.h"

namespace quorvex::appdata {

core::Result<std::filesystem::path> Dir(const platform::Environment& env,
                                        const platform::Folders& folders) {
  if (auto set = env.Get(std::string(kDataVariable)); set && !set->empty()) {
    return core::PathFromUtf8(*set);
  }
  const std::filesystem::path config = folders.RoamingConfig();
  if (config.empty()) {
    return std::unexpected(core::Error("cannot find the user's configuration folder"));
  }
  return config / kFolderName;
}

core::Status MakePrivateDir(const std::filesystem::path& dir) {
  platform::FileSystem& fs = platform::Fs();
  if (auto made = fs.MkdirAll(dir, 0700); !made) return made;
  auto info = fs.Stat(dir);
  if (!info) return std::unexpected(info.error());
  if ((info->mode & 0077) == 0) return core::Ok();
  return fs.Chmod(dir, info->mode & 0700);
}

core::Result<std::optional<json::Value>> LoadJSON(std::string_view name,
                                                  const platform::Environment& env,
                                                  const platform::Folders& folders) {
  auto dir = Dir(env, folders);
  if (!dir) return std::unexpected(dir.error());
  auto data = platform::Fs().ReadFile(*dir / core::PathFromUtf8(name));
  if (!data) {
    if (platform::IsNotFound(data.error())) return std::optional<json::Value>();
    return std::unexpected(data.error());
  }
  auto value = json::Decode(*data);
  if (!value) return std::unexpected(value.error());
  return std::optional<json::Value>(std::move(*value));
}

}  // namespace quorvex::appdata
