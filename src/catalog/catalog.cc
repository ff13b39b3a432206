/*
 * Holds the gateway's shared no-chat-model error and renders ErrKeyRejected as text and as an
 * error that carries itself as payload.
 */
#include "catalog/catalog.h"

#include "core/format.h"

namespace quorvex::catalog {

const core::Error ErrNoChatModel("no chat model");

std::string ErrKeyRejected::Text() const {
  return core::Sprintf("key rejected (%d): %s", status, message);
}

core::Error ErrKeyRejected::ToError() const { return core::Error::WithPayload(Text(), *this); }

}  // namespace quorvex::catalog
