// The relay's model gateway, asked with an API key (never with the account session): whether a
// key is accepted, the key's catalogs for the clients, and the Claude desktop list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "json/value.h"
#include "netx/client.h"

namespace quorvex::catalog {

// The main catalog of a key; with no chat model, the catalog comes together with
// ErrNoChatModel in `status`. On any other failure the catalog is empty.
struct Fetched {
  Catalog catalog;
  core::Status status;
};

class Client {
 public:
  std::string api;  // the gateway's origin (the relay's API origin)
  // Sends the requests; without one, each request uses a client of the shared transport
  // without an overall time limit (each request is bounded to 30 s anyway).
  std::optional<netx::HttpClient> http;
  std::string ua;  // the user agent, sent when not empty
  core::Clock* clock = &core::SystemClock();

  // Whether the gateway accepts the key (ErrKeyRejected when it refuses it).
  core::Status Check(const core::Context& ctx, std::string_view key) const;

  // The plain list and the Codex list (asked with `codexVersion`, "0.200.0" when empty), fetched
  // side by side; a failure of the plain list abandons the Codex request.
  Fetched Fetch(const core::Context& ctx, std::string_view key,
                std::string_view codexVersion) const;

  // The Claude desktop application's list; only `models` is filled.
  core::Result<Catalog> FetchClaudeDesktop(const core::Context& ctx, std::string_view key) const;

 private:
  struct Answer {
    std::string body;
    json::Value value;
  };
  core::Result<Answer> Get(const core::Context& ctx, std::string_view key,
                           std::string_view path) const;
};

// The message of a gateway error answer: "error"."message", else "message", else the trimmed
// body cut to 200 bytes.
std::string ErrorMessage(std::string_view body);

// Whether a plain list's model makes images, video, speech or embeddings rather than chat.
bool MediaModel(std::string_view id);

}  // namespace quorvex::catalog
