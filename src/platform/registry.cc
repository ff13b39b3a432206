/*
 * Defines the two registry errors and the typed readers built on the virtual Value lookup. These
 * check the stored type before handing back the string or the number.
 */
#include "platform/registry.h"

namespace quorvex::platform {

const core::Error ErrRegistryNotFound("registry: the key or value does not exist");
const core::Error ErrRegistryType("registry: unexpected value type");

core::Result<std::string> RegistryKey::StringValue(const std::string& name) const {
  auto value = Value(name);
  // The lookup's own error, such as ErrRegistryNotFound, passes through unchanged, so only a
  // present value of the wrong type gives ErrRegistryType.
  if (!value) return std::unexpected(value.error());
  using Type = RegistryValue::Type;
  if (value->type != Type::String && value->type != Type::ExpandString) {
    return std::unexpected(ErrRegistryType);
  }
  return std::move(value->text);
}

core::Result<std::uint64_t> RegistryKey::IntegerValue(const std::string& name) const {
  auto value = Value(name);
  if (!value) return std::unexpected(value.error());
  using Type = RegistryValue::Type;
  if (value->type != Type::DWord && value->type != Type::QWord) {
    return std::unexpected(ErrRegistryType);
  }
  // DWord and QWord values both arrive in the same uint64_t field.
  return value->number;
}

}  // namespace quorvex::platform
