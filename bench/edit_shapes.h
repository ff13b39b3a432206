// The client files the editor benchmarks edit, shared by the benchmarks and by the child
// program that times the first edit of a fresh process.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace quorvex::bench {

// A busy client's settings with per-project history: comments, trailing commas, `size` bytes
// or a little more; every line ending in CR LF when `crlf`.
inline std::string LargeJSONC(std::size_t size, bool crlf = false) {
  std::string text =
      "{\n  // where the client sends its requests\n  \"env\": {\n"
      "    \"ANTHROPIC_BASE_URL\": \"https://api.example/v1\",\n    \"MODEL\": \"m\",\n  },\n"
      "  \"projects\": {\n";
  char entry[512];
  for (int i = 0; text.size() < size; ++i) {
    std::snprintf(entry, sizeof entry,
                  "    /* project %d */\n    \"/home/user/src/project-%d\": {\n"
                  "      \"allowedTools\": [\"Read\", \"Edit\", \"Bash(git status)\",],\n"
                  "      \"history\": [{\"display\": \"fix the failing test in module %d\", "
                  "\"pastedContents\": {}}],\n      \"lastCost\": 0.%d, // dollars\n    },\n",
                  i, i, i, i);
    text += entry;
  }
  text += "    \"last\": {\"lastCost\": 1}\n  }\n}\n";
  if (!crlf) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A Codex configuration grown large: one trust table per project folder, 20,000 of them (about
// a megabyte) or as many as make `size` bytes, under an explicit "[projects]" header when
// `projectsHeader`.
inline std::string CodexConfig(bool projectsHeader = false, std::size_t size = 0) {
  std::string text =
      "# Codex settings\n"
      "model = \"gpt-5\"\n"
      "model_provider = \"quorvex\"\n"
      "approval_policy = \"on-request\"\n"
      "\n"
      "[model_providers.quorvex]\n"
      "name = \"Quorvex\"\n"
      "base_url = \"https://api.quorvex.example/v1\"\n"
      "wire_api = \"responses\"\n"
      "experimental_bearer_token = \"sk-old\"\n"
      "http_headers = { \"x-openai-actor-authorization\" = \"quorvex\" }\n"
      "\n";
  if (projectsHeader) text += "[projects]\n\n";
  char table[128];
  for (int i = 0; size == 0 ? i < 20000 : text.size() < size; ++i) {
    if (i % 10 == 0) text += "# trusted by the user\n";
    std::snprintf(table, sizeof table,
                  "[projects.\"/home/dev/src/p%05d\"]\ntrust_level = \"trusted\"\n\n", i);
    text += table;
  }
  return text;
}

// A client configuration of `size` bytes or a little more: one section per provider, each with
// head, line and foot comments, a literal block and a flow list; every 50th section has an
// anchor that a later key repeats.
inline std::string CommentedYAML(std::size_t size) {
  std::string text =
      "# Large client configuration\n\nmodel:\n  default: relay/model # the default\n";
  for (int i = 0; text.size() < size; ++i) {
    std::string n = std::to_string(i);
    bool anchored = i % 50 == 0;
    text += "\n# provider " + n + "\nprovider_" + n + ":" + (anchored ? " &p" + n : "") + "\n";
    text += "  base_url: https://relay.example/v" + n + "   # endpoint\n";
    text += "  models: [model-a, model-b, \"model-" + n + "\"]\n";
    text += "  headers:\n    X-Client: quorvex   # who calls\n    X-Trace: 'on'\n";
    text += "  prompt: |\n    You are assistant " + n + ".\n    Be brief.\n  # prompt above\n";
    text += "  retries: 3\n";
    if (anchored) text += "same_as_" + n + ": *p" + n + "\n";
  }
  return text;
}

}  // namespace quorvex::bench
