/*
 * Builds the text of the model catalog file from a gateway reply. Only the reply's first JSON
 * value is decoded, and it must be an object whose models member is a list of objects or nulls.
 * That list is cut to the limit, each model is adjusted, and only the models list is encoded
 * again. Shape faults give ErrNotAList; a null reply, a missing or null models member or an empty
 * list give ErrNoChatModel.
 */
#include "catalog/codex_file.h"

#include "catalog/catalog.h"
#include "core/format.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/scan.h"

namespace quorvex::catalog {
namespace {

constexpr std::string_view kUpstreamDescription = "OpenAI GPT coding model routed through Sub2API.";
constexpr std::string_view kRelayDescription = "Available through Quorvex.";

const core::Error ErrNotAList(
    "Codex model list: want an object whose \"models\" is a list of objects");

// The text of the first JSON value; whatever follows it is not the list's business.
core::Result<std::string_view> FirstValue(std::string_view text) {
  // Stops at the first token that is neither an opening bracket nor a member name and is seen with
  // no container open: a scalar reply itself, or the bracket that closes the outermost container.
  json::Scanner scanner(text);
  while (true) {
    auto token = scanner.Next();
    if (!token) return std::unexpected(token.error());
    const bool opens = token->kind == json::TokenKind::kBeginObject ||
                       token->kind == json::TokenKind::kBeginArray ||
                       token->kind == json::TokenKind::kName;
    if (!opens && scanner.depth() == 0) {
      return text.substr(0, token->offset + token->raw.size());
    }
  }
}

void ClampContextWindow(json::Object& model) {
  auto it = model.find("context_window");
  // Only a number is clamped; a window Integer() does not yield, like 1e6 or 400000.5 in the test,
  // stays as written, and so does a string.
  if (it == model.end() || !it->second.Get<json::Number>()) return;
  if (auto window = it->second.Integer(); window && *window > kCodexContextLimit) {
    it->second = json::Number{std::to_string(kCodexContextLimit)};
  }
}

void FillBaseInstructions(json::Object& model) {
  // An empty base_instructions string counts as missing and is filled from a non-empty template; a
  // non-empty one is kept.
  if (auto it = model.find("base_instructions");
      it != model.end() && it->second.String() && !it->second.String()->empty()) {
    return;
  }
  auto messages = model.find("model_messages");
  if (messages == model.end()) return;
  const json::Value* tmpl = messages->second.Find("instructions_template");
  if (tmpl && tmpl->String() && !tmpl->String()->empty()) model["base_instructions"] = *tmpl;
}

void Adjust(json::Object& model) {
  // The upstream wording is replaced only on an exact match; any other description stays.
  if (auto it = model.find("description");
      it != model.end() && it->second.String() && *it->second.String() == kUpstreamDescription) {
    it->second = std::string(kRelayDescription);
  }
  ClampContextWindow(model);
  FillBaseInstructions(model);
}

}  // namespace

core::Result<std::string> CodexFile(std::string_view list, std::size_t limit) {
  auto first = FirstValue(list);
  if (!first) return std::unexpected(first.error());
  auto decoded = json::Decode(*first);
  if (!decoded) return std::unexpected(decoded.error());
  if (decoded->IsNull()) return std::unexpected(ErrNoChatModel);
  json::Object* top = decoded->Get<json::Object>();
  if (!top) return std::unexpected(ErrNotAList);
  auto models = top->find("models");
  if (models == top->end() || models->second.IsNull()) return std::unexpected(ErrNoChatModel);
  json::Array* array = models->second.Get<json::Array>();
  if (!array) return std::unexpected(ErrNotAList);
  for (const json::Value& m : *array) {
    // Every element is checked before the cut, so a bad one past the limit still rejects the list;
    // nulls pass here and are skipped by Adjust.
    if (!m.AsObject() && !m.IsNull()) return std::unexpected(ErrNotAList);
  }
  if (array->empty()) return std::unexpected(ErrNoChatModel);
  // A limit of 0, or one not below the size, keeps every model; 150 models with limit 100 keep m0
  // to m99.
  if (limit > 0 && limit < array->size()) array->resize(limit);
  for (json::Value& m : *array) {
    if (json::Object* model = m.Get<json::Object>()) Adjust(*model);
  }
  json::Object out;
  out.emplace("models", std::move(*array));  // moved, not copied through an initializer list
  auto text = json::EncodeIndent(json::Value(std::move(out)), "", "  ");
  if (!text) return std::unexpected(text.error());
  return *text + "\n";
}

}  // namespace quorvex::catalog
