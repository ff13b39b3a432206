// What the previews mask beyond the names the adapters list: any value whose key name holds a
// credential's word, in every format the clients' files come in, in the lines around a change
// and in the lines a change adds alike.
#include "agents/preview_secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "core/path.h"
#include "plan/diff.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testing::FakeAgent;
using testing::ImportOf;
using testing::TestBed;
using testsupport::WriteFileOrDie;

// One member of a file: `value` is masked, or shown when `masked` is false.
struct Member {
  // A label for SCOPED_TRACE.
  std::string name;
  // Text placed after the head in the file. It starts with its own separator, such as "," for
  // JSON.
  std::string text;
  // The secret, searched for as a substring in every preview line.
  std::string value;
  bool masked = true;
};

// The lines of two previews of a file `file`: one where the file holds `head`, `text` and
// `tail` and the import turns the "m0" of `head` into "m1", so that `text`'s lines are around
// the change; one where the import makes the file anew with those lines.
std::vector<std::vector<plan::Line>> Previews(const std::string& file, const std::string& head,
                                              const std::string& text, const std::string& tail) {
  // The first "m0" in the head becomes "m1", and this is the only change. The member's lines
  // therefore sit around the change instead of being part of it.
  std::string changed = head;
  changed.replace(changed.find("m0"), 2, "m1");
  std::vector<std::vector<plan::Line>> previews;
  // When the file exists, the member's lines are unchanged context; when it does not, the preview
  // adds every line. Masking must hold in both.
  for (bool existed : {true, false}) {
    // A new bed on each pass, so the second run does not find the file written by the first.
    TestBed bed;
    const fs::path path = bed.Home() / core::PathFromUtf8(file);
    if (existed) WriteFileOrDie(path, head + text + tail);
    auto agent = std::make_shared<FakeAgent>("a", std::vector<fs::path>{path});
    // Captures by reference, which stay valid because PlanImport runs before the loop body ends.
    agent->render = [&](const fs::path&, const Import&) { return changed + text + tail; };
    auto preview = bed.manager.PlanImport(agent, ImportOf("sk-imported-0001"));
    EXPECT_TRUE(preview) << preview.error().Text();
    // A preview without exactly one file, or without lines, is dropped, and ExpectMasked's size
    // check of two reports it.
    if (!preview || preview->Files.size() != 1 || !preview->Files[0].Lines) continue;
    previews.push_back(*preview->Files[0].Lines);
  }
  return previews;
}

bool Holds(const std::vector<plan::Line>& lines, std::string_view text) {
  return std::ranges::any_of(
      lines, [&](const plan::Line& line) { return line.Text.find(text) != std::string::npos; });
}

// Each member of a format's table, previewed in a file of that format.
void ExpectMasked(const std::vector<Member>& members, const std::string& file,
                  const std::string& head, const std::string& tail = "") {
  for (const Member& m : members) {
    SCOPED_TRACE(file + ": " + m.name);
    const auto previews = Previews(file, head, m.text, tail);
    ASSERT_EQ(previews.size(), 2u);
    for (const std::vector<plan::Line>& lines : previews) {
      const std::string shown = ::testing::PrintToString(lines);
      // Skipped lines would hide the member's line from the check, so every line must be shown.
      EXPECT_FALSE(std::ranges::any_of(lines, [](const plan::Line& l) {
        return l.Kind == plan::kSkipped;
      })) << shown;
      // A masked value must not appear anywhere, and an unmasked one must appear somewhere.
      EXPECT_EQ(Holds(lines, m.value), !m.masked) << shown;
      if (m.masked) {
        EXPECT_TRUE(Holds(lines, plan::kMask)) << shown;
      }
    }
  }
}

// STRIPE_KEY, key, GH_PAT and session-cookie each hold a credential word as a whole word. path,
// author, keybindings and patch_style hold none: "pat" inside "patch" is not a word of its own.
TEST(PreviewSecretsTest, TOMLValuesUnderACredentialWordAreMasked) {
  ExpectMasked(
      {
          {"a variable the shell policy sets, in an inline table",
           "\n[shell_environment_policy]\nset = { STRIPE_KEY = \"sk_live_stripe_0001\" }\n",
           "sk_live_stripe_0001"},
          {"a table of its own",
           "\n[shell_environment_policy.set]\nOPENAI_KEY = \"sk-openai-0002\"\n", "sk-openai-0002"},
          {"a provider's query parameter",
           "\n[model_providers.mine]\nquery_params = { key = \"query-key-0003\" }\n",
           "query-key-0003"},
          {"an MCP server's token", "\n[mcp_servers.gh.env]\nGH_PAT = \"ghp_value_0004\"\n",
           "ghp_value_0004"},
          {"a cookie", "\n[web]\nsession-cookie = \"cookie-value-0005\"\n", "cookie-value-0005"},
          {"a path", "\n[tools]\npath = \"/home/user/work-0006\"\n", "/home/user/work-0006", false},
          {"an author", "\n[notes]\nauthor = \"someone-name-0007\"\n", "someone-name-0007", false},
          {"key bindings", "\n[tui]\nkeybindings = \"emacs-style-0008\"\n", "emacs-style-0008",
           false},
          {"a patch", "\n[tui]\npatch_style = \"unified-diff-0009\"\n", "unified-diff-0009", false},
      },
      "config.toml", "model = \"m0\"");
}

// apiKeyHelper splits into api, Key and Helper, and oauth2Token starts a new word at the capital
// after the digit. Everything under headers is masked whatever its member names. tokenizer is not
// a word match and does not end in "token".
TEST(PreviewSecretsTest, JSONValuesUnderACredentialWordAreMasked) {
  ExpectMasked(
      {
          {"Claude Code's key helper", ",\n\"apiKeyHelper\": \"echo sk-helper-0001\"",
           "echo sk-helper-0001"},
          {"a variable of Claude Code's environment",
           ",\n\"env\": {\"MY_SERVICE_PAT\": \"pat-0002\"}", "pat-0002"},
          {"an OpenCode custom header in a nested table",
           ",\n\"provider\": {\"mine\": {\"options\": {\"headers\": {\"X-Custom\": "
           "\"hdr-0003\"}}}}",
           "hdr-0003"},
          {"a header named as a word", ",\n\"options\": {\"X-Api-Key\": \"header-key-0004\"}",
           "header-key-0004"},
          {"a table of credentials", ",\n\"credentials\": {\"user\": \"cred-user-0005\"}",
           "cred-user-0005"},
          {"a bearer", ",\n\"mcp\": {\"remote\": {\"bearer\": \"bearer-0006\"}}", "bearer-0006"},
          {"a token after a digit", ",\n\"oauth2Token\": \"oauth-token-0007\"", "oauth-token-0007"},
          {"a path", ",\n\"path\": \"/home/user/work-0008\"", "/home/user/work-0008", false},
          {"an author", ",\n\"author\": \"someone-name-0009\"", "someone-name-0009", false},
          {"key bindings", ",\n\"keybindings\": \"vim-mode-0010\"", "vim-mode-0010", false},
          {"a tokenizer", ",\n\"tokenizer\": \"tiktoken-0011\"", "tiktoken-0011", false},
      },
      "settings.json", "{\n\"model\": \"m0\"", "\n}\n");
}

// auth_header and sessionCookie each hold a credential word, and GH_PAT sits inside an env table.
TEST(PreviewSecretsTest, YAMLValuesUnderACredentialWordAreMasked) {
  ExpectMasked(
      {
          {"a provider's header",
           "\ncustom_providers:\n  - name: mine\n    auth_header: yaml-0001\n", "yaml-0001"},
          {"an MCP server's token", "\nmcp_servers:\n  gh:\n    env: {GH_PAT: ghp-yaml-0002}\n",
           "ghp-yaml-0002"},
          {"a cookie", "\nweb:\n  sessionCookie: cookie-yaml-0003\n", "cookie-yaml-0003"},
          {"a path", "\nterminal:\n  path: /home/user/yaml-0004\n", "/home/user/yaml-0004", false},
          {"an author", "\nnotes:\n  author: someone-yaml-0005\n", "someone-yaml-0005", false},
      },
      "config.yaml", "model: m0");
}

// .env lines are read as an environment table, where a name holding key, token, secret, password,
// credential or auth anywhere also counts. PATH and PATCH_LEVEL still hold none of these.
TEST(PreviewSecretsTest, EnvironmentLinesUnderACredentialWordAreMasked) {
  ExpectMasked(
      {
          {"a token", "\nGH_PAT=ghp_env_value_0001\n", "ghp_env_value_0001"},
          {"a cookie", "\nexport SESSION_COOKIE=\"cookie-env-0002\"\n", "cookie-env-0002"},
          {"a bearer", "\nRELAY_BEARER=bearer-env-0003\n", "bearer-env-0003"},
          {"the search path", "\nPATH=/usr/local/bin:/env-0004\n", "/usr/local/bin:/env-0004",
           false},
          {"a patch level", "\nPATCH_LEVEL=patch-env-0005\n", "patch-env-0005", false},
      },
      ".env", "MODEL=m0");
}

}  // namespace
}  // namespace quorvex::agents
