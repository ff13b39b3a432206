// The model catalogs of one API key, as the relay's model gateway lists them, and the gateway's
// errors. The services keep a Catalog with a pending model selection and hand it to the client
// adapters, which write the models into the clients' configurations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvex::catalog {

// One model a client may be pointed at. Also sent to the user interface and kept in import
// snapshots under the JSON names "id", "name", "contextWindow" and "image".
struct Model {
  std::string id;                  // written into client configurations
  std::string name;                // display name; may be empty
  std::int64_t contextWindow = 0;  // tokens; 0 when the gateway gives none
  bool image = false;              // accepts image input

  // A context of a million tokens or more.
  bool OneM() const { return contextWindow > 999'999; }

  bool operator==(const Model&) const = default;
};

struct Catalog {
  std::vector<Model> models;       // the chat models to offer for the key
  std::vector<Model> plainModels;  // the plain list without media models
  bool codexUnavailable = false;   // the Codex list failed or had no "models"
  std::string codex;               // the Codex list exactly as received, when it was used
};

// The gateway refused the key (any 4xx answer). Carried as the payload of the error, so callers
// ask for it with `err.As<ErrKeyRejected>()`.
struct ErrKeyRejected {
  int status = 0;
  std::string message;

  // "key rejected (%d): %s"
  std::string Text() const;
  core::Error ToError() const;
};

// "no chat model": the key offers no model a client can chat with.
extern const core::Error ErrNoChatModel;

}  // namespace quorvex::catalog
