#include "envvars/envvars.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <utility>

#include "core/format.h"
#include "core/strings.h"
#include "json/decode.h"
#include "json/encode.h"
#include "platform/userenv.h"

namespace quorvex::envvars {

namespace {

struct ClientPrefixes {
  std::string_view client;
  std::vector<std::string_view> prefixes;
};

// The variables each client reads before its own files; every other client has none.
const std::array<ClientPrefixes, 2>& ConflictPrefixes() {
  static const std::array<ClientPrefixes, 2> table = {{
      {"claude-code", {"ANTHROPIC_", "CLAUDE_CODE_", "CLAUDE_CONFIG_DIR"}},
      {"codex", {"OPENAI_", "CODEX_"}},
  }};
  return table;
}

const std::vector<std::string_view>* PrefixesOf(std::string_view client) {
  for (const ClientPrefixes& row : ConflictPrefixes()) {
    if (row.client == client) return &row.prefixes;
  }
  return nullptr;
}

bool SecretName(std::string_view name) {
  const std::string upper = core::AsciiUpper(name);
  for (std::string_view word :
       {"KEY", "TOKEN", "SECRET", "AUTH", "PASSWORD", "CREDENTIAL", "HEADER"}) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

// An address that carries a user name or password ("https://user:pass@host/").
bool HasURLUserInfo(std::string_view value) {
  const std::size_t scheme = value.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string_view rest = value.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

bool SecretValue(std::string_view value) {
  return value.starts_with("sk-") || value.find("Bearer ") != std::string_view::npos ||
         HasURLUserInfo(value);
}

// Where the last `count` characters of UTF-8 text begin; 0 when it has no more than that.
std::size_t TailStart(std::string_view text, int count) {
  std::size_t at = text.size();
  while (at > 0 && count > 0) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) --count;
  }
  return count > 0 ? 0 : at;
}

constexpr std::string_view kRegistryWhere = "HKCU\\Environment";

class RegistryStore final : public UserEnvironment {
 public:
  RegistryStore(const platform::Registry& registry, std::function<void()> announce)
      : registry_(registry), announce_(std::move(announce)) {}

  std::vector<Var> List() const override {
    auto key = Open(platform::RegistryAccess::QueryValues);
    if (!key) return {};
    auto names = (*key)->ValueNames();
    if (!names) return {};
    std::vector<Var> vars;
    for (const std::string& name : *names) {
      auto value = (*key)->Value(name);
      if (!value || (value->type != platform::RegistryValue::Type::String &&
                     value->type != platform::RegistryValue::Type::ExpandString)) {
        continue;
      }
      vars.push_back({.Name = name,
                      .Value = value->text,
                      .Where = std::string(kRegistryWhere),
                      .Expands = value->type == platform::RegistryValue::Type::ExpandString});
    }
    return vars;
  }

  core::Status Delete(const Var& var) override {
    if (var.Where != kRegistryWhere) return core::Ok();
    auto key = Open(platform::RegistryAccess::SetValues);
    if (!key) return std::unexpected(key.error());
    auto deleted = (*key)->DeleteValue(var.Name);
    if (!deleted && !deleted.error().Is(platform::ErrRegistryNotFound)) return deleted;
    return core::Ok();
  }

  // The value goes back as the kind of string it was listed as; one of unknown kind that refers
  // to other variables is an expandable string, as the system's own environment editor writes
  // such values.
  core::Status Set(const Var& var) override {
    if (var.Where != kRegistryWhere) {
      return std::unexpected(core::Errorf("不是用户环境变量的位置：%s", var.Where));
    }
    auto key = Open(platform::RegistryAccess::SetValues);
    if (!key) return std::unexpected(key.error());
    const bool expands = var.Expands.value_or(var.Value.find('%') != std::string::npos);
    return (*key)->SetValue(var.Name, expands ? platform::RegistryValue::ExpandString(var.Value)
                                              : platform::RegistryValue::String(var.Value));
  }

  std::string Written(const Var& var) const override { return var.Name + "=" + var.Value; }

  void Announce() override {
    if (announce_) announce_();
  }

 private:
  core::Result<std::unique_ptr<platform::RegistryKey>> Open(platform::RegistryAccess access) const {
    return registry_.Open(platform::RegistryRoot::CurrentUser, "Environment",
                          platform::RegistryView::Bits64, access);
  }

  const platform::Registry& registry_;
  std::function<void()> announce_;
};

json::Value BackupRecord(const std::vector<Var>& vars) {
  json::Array list;
  for (const Var& var : vars) {
    json::Object item{{"name", var.Name},
                      {"value", var.Value},
                      {"where", var.Where},
                      {"line", var.Line},
                      {"text", var.Text}};
    if (var.Expands) item.emplace("expands", *var.Expands);
    list.push_back(std::move(item));
  }
  return list;
}

std::optional<bool> Flag(const json::Value& item, std::string_view name) {
  const json::Value* flag = item.Find(name);
  const bool* value = flag ? flag->Get<bool>() : nullptr;
  return value ? std::optional(*value) : std::nullopt;
}

core::Result<std::vector<Var>> VarsOfRecord(std::string_view data) {
  auto value = json::Decode(data);
  if (!value) return std::unexpected(value.error());
  const json::Array* list = value->AsArray();
  if (!list) return std::unexpected(core::Error("环境变量备份已损坏"));
  std::vector<Var> vars;
  for (const json::Value& item : *list) {
    if (!item.AsObject()) return std::unexpected(core::Error("环境变量备份已损坏"));
    vars.push_back({.Name = item.StringOr("name"),
                    .Value = item.StringOr("value"),
                    .Where = item.StringOr("where"),
                    .Line = static_cast<int>(item.IntOr("line")),
                    // Entries saved before the line was kept have none: it is made anew.
                    .Text = item.StringOr("text"),
                    .Expands = Flag(item, "expands")});
  }
  return vars;
}

}  // namespace

std::vector<PlacePreview> PreviewByPlace(const std::vector<Variables::Restored>& restored) {
  std::vector<PlacePreview> places;
  for (const Variables::Restored& var : restored) {
    auto place = std::ranges::find(places, var.saved->Where, &PlacePreview::Where);
    if (place == places.end()) {
      places.push_back({.Where = var.saved->Where});
      place = places.end() - 1;
    }
    const auto add = [&lines = place->Lines](std::string_view kind, std::string_view text) {
      for (const auto line : std::views::split(text, '\n')) {
        std::string_view part(line.begin(), line.end());
        if (part.ends_with('\r')) part.remove_suffix(1);
        lines.push_back({std::string(kind), std::string(part)});
      }
    };
    if (var.unchanged) {
      add(plan::kSame, var.written);
      continue;
    }
    if (!var.now.empty()) add(plan::kRemoved, var.now);
    add(plan::kAdded, var.written);
  }
  return places;
}

namespace detail {

std::string Mask(std::string_view name, std::string_view value) {
  if (!SecretName(name) && !SecretValue(value)) return std::string(value);
  const std::size_t tail = TailStart(value, 4);
  if (tail == 0) return "****";
  return "****" + std::string(value.substr(tail));
}

}  // namespace detail

json::Value ToJSON(const Var& var) {
  return json::Object{
      {"name", var.Name}, {"value", var.Masked}, {"where", var.Where}, {"line", var.Line}};
}

std::unique_ptr<UserEnvironment> RegistryEnvironment(const platform::Registry& registry,
                                                     std::function<void()> announce) {
  return std::make_unique<RegistryStore>(registry, std::move(announce));
}

std::unique_ptr<UserEnvironment> SystemEnvironment(const platform::Folders& folders) {
  switch (platform::SystemUserEnvironmentStore()) {
    case platform::UserEnvironmentStore::Registry:
      return RegistryEnvironment(platform::SystemRegistry(), platform::AnnounceEnvironmentChange);
    case platform::UserEnvironmentStore::EnvironmentDirectory:
      break;
  }
  const std::filesystem::path config = folders.RoamingConfig();
  return DirectoryEnvironment(config.empty() ? config : config / "environment.d");
}

std::vector<Var> Variables::Conflicts(std::string_view clientID) const {
  const std::vector<std::string_view>* prefixes = PrefixesOf(clientID);
  if (!prefixes) return {};
  std::vector<Var> found;
  for (Var& var : store_.List()) {
    for (std::string_view prefix : *prefixes) {
      if (!var.Name.starts_with(prefix)) continue;
      var.Masked = detail::Mask(var.Name, var.Value);
      found.push_back(std::move(var));
      break;
    }
  }
  return found;
}

core::Status Variables::Remove(std::string_view clientID, const std::vector<Var>& vars) {
  if (vars.empty()) return core::Ok();
  auto record = json::Encode(BackupRecord(vars));
  if (!record) return std::unexpected(record.error());
  std::vector<backup::File> files;
  files.push_back({.Path = std::string(kBackupPath),
                   .Existed = true,
                   .Internal = true,
                   .Data = std::move(*record)});
  if (auto saved = backups_.Save(clientID, kBackupReason, std::move(files)); !saved) {
    return std::unexpected(core::Errorf("备份环境变量失败：%w", saved.error()));
  }
  for (const Var& var : vars) {
    if (auto deleted = store_.Delete(var); !deleted) return deleted;
  }
  store_.Announce();
  return core::Ok();
}

core::Status Variables::Restore(std::string_view clientID, std::string_view entryID) {
  auto entry = backups_.Load(clientID, entryID);
  if (!entry) return std::unexpected(entry.error());
  auto vars = Saved(*entry);
  if (!vars) return std::unexpected(vars.error());
  if (!*vars) return std::unexpected(core::Error("这个备份不含环境变量"));
  return Put(**vars);
}

core::Status Variables::Put(const std::vector<Var>& vars) {
  for (const Var& var : vars) {
    if (auto set = store_.Set(var); !set) return set;
  }
  store_.Announce();
  return core::Ok();
}

namespace {

// A variable's text as a preview shows it: without its line end, and its value masked, alone,
// when that is a secret.
std::string Shown(const Var& var, std::string_view text) {
  const std::string masked = detail::Mask(var.Name, var.Value);
  if (masked != var.Value) return var.Name + "=" + masked;
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::vector<Variables::Restored> Variables::Preview(const std::vector<Var>& saved) const {
  const std::vector<Var> listed = store_.List();
  std::vector<Restored> out;
  for (const Var& var : saved) {
    Restored line{.saved = &var, .written = Shown(var, store_.Written(var))};
    const auto now = std::ranges::find_if(
        listed, [&](const Var& l) { return l.Name == var.Name && l.Where == var.Where; });
    if (now != listed.end()) {
      const std::string stands = now->Text.empty() ? store_.Written(*now) : now->Text;
      line.now = Shown(*now, stands);
      line.unchanged = stands == store_.Written(var);
    }
    out.push_back(std::move(line));
  }
  return out;
}

core::Result<std::optional<std::vector<Var>>> Saved(const backup::Entry& entry) {
  for (const backup::File& file : entry.Files) {
    if (!file.Internal || file.Path != kBackupPath) continue;
    auto vars = VarsOfRecord(file.Data);
    if (!vars) return std::unexpected(vars.error());
    for (Var& var : *vars) var.Masked = detail::Mask(var.Name, var.Value);
    return std::optional(std::move(*vars));
  }
  return std::nullopt;
}

}  // namespace quorvex::envvars
