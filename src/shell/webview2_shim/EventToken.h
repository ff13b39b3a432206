// WebView2.h names the system header "EventToken.h"; MinGW-w64 ships it in lower case, which a
// case-sensitive file system does not find.
#pragma once

#include <eventtoken.h>
