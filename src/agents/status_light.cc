/*
 * Turns a client's configuration Status into a Light. Checks run in order: a foreign
 * configuration, then a relay configuration with a key (the only case where check is called), then
 * an unreadable key, then a keyless relay configuration.
 */
#include "agents/status_light.h"

#include "catalog/catalog.h"
#include "core/format.h"

namespace quorvex::agents {

Light StatusLight(const Info& info, const Status& status,
                  const std::function<core::Status(const std::string& key)>& check) {
  if (status.State == "other") return {.Color = "yellow"};
  if (status.State == "ours" && !status.Key.empty()) {
    auto probe = check(status.Key);
    if (probe) return {.Color = "green"};
    // Only ErrKeyRejected puts the gateway's status in the note, for example 401. Any other
    // failure, such as a refused connection, gets the try-again note.
    const auto* rejected = probe.error().As<catalog::ErrKeyRejected>();
    return {.Color = "red",
            .Note = rejected ? core::Sprintf("Key 不可用（%d）", rejected->status)
                             : "暂时无法验证 Key，请稍后重新检测。"};
  }
  if (status.KeyUnavailable) {
    return {.Color = "gray",
            .Note = info.ImportInApp ? "凭据由 Cherry Studio 管理，请在供应商设置中查看。"
                                     : "客户端已改写凭据，工具箱无法核验当前 Key"};
  }
  if (status.State == "ours") return {.Color = "red", .Note = "配置里没有 Key"};
  return {.Color = "gray"};
}

}  // namespace quorvex::agents
