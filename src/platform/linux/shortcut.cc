// On Linux the shortcut files are desktop launchers: a "[Desktop Entry]" group whose Exec line
// starts the program and whose Path is its working folder.
#include "platform/shortcut.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "core/strings.h"
#include "platform/fs.h"

namespace quorvex::platform {

const core::Error ErrShortcutsNotSupported("shortcut files are not supported on this platform");

namespace {

// A value as the launcher format escapes it.
std::string UnescapeValue(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += v[i];
    }
  }
  return out;
}

std::string EscapeValue(std::string_view v) {
  // Reverses what UnescapeValue reads for backslash, newline, tab and carriage return; spaces are
  // written as they are.
  std::string out;
  for (char c : v) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The Exec line's words: a word in double quotes may hold spaces, with \", \`, \$ and \\ as
// escapes inside; "%%" is a literal "%".
core::Result<std::vector<std::string>> SplitExec(std::string_view exec) {
  // Only a space separates words. Inside quotes a backslash makes any following character literal,
  // and a missing closing quote is an error; outside quotes a word runs to the next space.
  // Example: "/opt/my app/run" -x 100%% gives /opt/my app/run, -x and 100%.
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (exec[i] == '"') {
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        word += exec[i];
      }
      if (i == exec.size()) return std::unexpected(core::Error("launcher: unterminated quote"));
      ++i;
    } else {
      for (; i < exec.size() && exec[i] != ' '; ++i) word += exec[i];
    }
    std::string unpercented;
    for (std::size_t j = 0; j < word.size(); ++j) {
      unpercented += word[j];
      if (word[j] == '%' && j + 1 < word.size() && word[j + 1] == '%') ++j;
    }
    words.push_back(std::move(unpercented));
  }
  return words;
}

std::string QuoteExecWord(std::string_view word) {
  // Inverse of SplitExec for one word: it is always quoted, the four escaped characters get a
  // backslash and each % is doubled, so spaces and percent signs read back unchanged.
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  return out + "\"";
}

class LauncherShell final : public ShortcutShell {
 public:
  core::Result<ShortcutLink> Read(const std::filesystem::path& shortcut) override {
    auto text = Fs().ReadFile(shortcut);
    if (!text) {
      return std::unexpected(
          core::Errorf("open launcher %s: %s", shortcut, FsReason(text.error())));
    }
    // Keys count only inside the [Desktop Entry] group; any other group header switches them off,
    // and a repeated key keeps its last value.
    bool inEntry = false, application = false;
    std::optional<std::string> exec;
    ShortcutLink link;
    for (std::string_view line : core::Split(*text, '\n')) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.starts_with('[')) {
        inEntry = line == "[Desktop Entry]";
        continue;
      }
      const auto eq = line.find('=');
      if (!inEntry || line.starts_with('#') || eq == std::string::npos) continue;
      const std::string key(core::TrimSpace(line.substr(0, eq)));
      const std::string value = UnescapeValue(core::TrimSpace(line.substr(eq + 1)));
      if (key == "Type") application = value == "Application";
      if (key == "Exec") exec = value;
      if (key == "Path") link.workingDirectory = value;
      if (key == "Comment") link.description = value;
    }
    // Both Type=Application and an Exec line are required.
    if (!application || !exec) {
      return std::unexpected(core::Errorf("launcher %s: not an application launcher", shortcut));
    }
    auto words = SplitExec(*exec);
    if (!words) return std::unexpected(words.error());
    if (words->empty()) return std::unexpected(core::Errorf("launcher %s: empty Exec", shortcut));
    // The first word is the program; the rest become the arguments, joined by single spaces and
    // without their quotes.
    link.target = (*words)[0];
    for (std::size_t i = 1; i < words->size(); ++i) {
      if (i > 1) link.arguments += ' ';
      link.arguments += (*words)[i];
    }
    return link;
  }

  core::Status Save(const std::filesystem::path& shortcut, const ShortcutLink& link) override {
    // Two layers of escaping: QuoteExecWord for the Exec syntax, then EscapeValue for the file. A
    // target a\b becomes "a\\b" and is written as "a\\\\b"; Read undoes the layers in reverse
    // order.
    std::string exec = QuoteExecWord(link.target);
    // Arguments are appended as given, so they must already be in Exec form.
    if (!link.arguments.empty()) exec += " " + link.arguments;
    std::ostringstream text;
    // Name and Comment both take the description.
    text << "[Desktop Entry]\nType=Application\nVersion=1.0\n"
         << "Name=" << EscapeValue(link.description) << "\n"
         << "Comment=" << EscapeValue(link.description) << "\n"
         << "Exec=" << EscapeValue(exec) << "\n";
    if (!link.workingDirectory.empty())
      text << "Path=" << EscapeValue(link.workingDirectory) << "\n";
    text << "Terminal=false\n";
    // The file is truncated and rewritten; the stream state is checked after close, so a failed
    // flush is reported too.
    std::ofstream out(shortcut, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    if (!out) return std::unexpected(core::Errorf("save launcher %s: write failed", shortcut));
    return core::Ok();
  }
};

class LauncherShells final : public ShortcutShells {
 public:
  core::Status With(const std::function<core::Status(ShortcutShell&)>& fn) override {
    // A fresh LauncherShell for each call, alive only while fn runs.
    LauncherShell shell;
    return fn(shell);
  }
};

}  // namespace

ShortcutShells& SystemShortcutShells() {
  static auto* shells = new LauncherShells();
  return *shells;
}

}  // namespace quorvex::platform
