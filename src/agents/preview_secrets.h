// What a preview never shows: the values that a client's files keep as secrets. Every preview
// masks the values of credential-named keys (token, API key, headers, password, authorization,
// names ending so, and names holding a credential's word: STRIPE_KEY, GH_PAT, apiKeyHelper),
// whatever the client; an adapter names the keys of its own format beyond those (SecretKeys),
// and the tables whose members are environment variables. The values are
// found by the file's format (JSON or JSONC, TOML, YAML, "NAME=value" lines), in changed and
// unchanged lines alike, so that a provider of the user's own is masked as the relay's key is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agents/agent.h"

namespace quorvex::agents::detail {

// Whether a key's name (quotes and escapes resolved) holds a credential: compared without "_"
// and "-" and in lower case with the names every preview masks and the adapter's own; or one of
// its words is key, token, secret, password, pat, auth, bearer, cookie, credential or
// credentials, the words parted by "_", "-", "." and where the letter case changes ("path",
// "author" and "keybindings" hold none).
bool isCredentialName(std::string_view name, const SecretKeys& keys);

// The secret values of one side of a staged file, as its format holds them (by the file name's
// extension; a file of another name is tried as JSON, TOML, YAML and "NAME=value" lines in
// turn, and one that reads as none by its "key = value" lines): the text of every value under
// a credential name (all of it, for a table of headers), and the values of the members of an
// environment table whose names are those of keys. Each value also in the forms a JSON or TOML
// string escapes it to, longest first, for the line difference to mask.
std::vector<std::string> secretValues(std::string_view path, std::string_view content,
                                      const SecretKeys& keys);

}  // namespace quorvex::agents::detail
