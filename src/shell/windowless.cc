#include "shell/windowless.h"

#include "core/format.h"

namespace quorvex::shell {

Windowless::Windowless(std::string appID, std::string title, platform::SingleInstance& instances,
                       platform::Notice& notice)
    : appID_(std::move(appID)), title_(std::move(title)), instances_(instances), notice_(notice) {}

int Windowless::Run(std::span<const std::string> args, const WindowlessStart& start) {
  // A later start is the user asking for the program again: the notice is what there is to show.
  auto lock = instances_.Claim(appID_, args, [this](std::vector<std::string>) { notice_.Raise(); });
  if (!lock) {
    notice_.Show(title_, core::Sprintf("%s 无法启动：%s", title_, lock.error().Text()));
    return 1;
  }
  if (!*lock) return 0;
  if (start.confirm) start.confirm();
  std::string text(kNoWindowText);
  if (start.rolledBack) text = std::string(kRolledBackText) + "\n\n" + text;
  notice_.Show(title_, text);
  return 0;
}

void Windowless::Quit() { notice_.Close(); }

}  // namespace quorvex::shell
