// The Win32 surface of the platform layer.
#pragma once

#include "win/types.h"
#include "win/winerror.h"
#include "win/core.h"
#if __has_include("win/text.h")
#include "win/text.h"
#endif
#if __has_include("win/crt.h")
#include "win/crt.h"
#endif
#if __has_include("win/env.h")
#include "win/env.h"
#endif
#if __has_include("win/time.h")
#include "win/time.h"
#endif
#if __has_include("win/path.h")
#include "win/path.h"
#endif
#if __has_include("win/file.h")
#include "win/file.h"
#endif
#if __has_include("win/sync.h")
#include "win/sync.h"
#endif
#if __has_include("win/user.h")
#include "win/user.h"
#endif
#if __has_include("win/window.h")
#include "win/window.h"
#endif
#if __has_include("win/input.h")
#include "win/input.h"
#endif
#if __has_include("win/dialog.h")
#include "win/dialog.h"
#endif
#if __has_include("win/menu.h")
#include "win/menu.h"
#endif
#if __has_include("win/gdi.h")
#include "win/gdi.h"
#include "win/image.h"
#include "win/paint.h"
#endif
#if __has_include("win/button.h")
#include "win/button.h"
#endif
#if __has_include("win/scroll.h")
#include "win/scroll.h"
#endif
#if __has_include("win/progress.h")
#include "win/progress.h"
#endif
#if __has_include("win/commctrl.h")
#include "win/commctrl.h"
#endif
#if __has_include("win/module.h")
#include "win/module.h"
#endif
#if __has_include("win/registry.h")
#include "win/registry.h"
#endif
#if __has_include("win/process.h")
#include "win/process.h"
#endif
#if __has_include("win/sysinfo.h")
#include "win/sysinfo.h"
#endif
#if __has_include("win/locale.h")
#include "win/locale.h"
#endif
#if __has_include("win/resource.h")
#include "win/resource.h"
#endif
#if __has_include("win/message.h")
#include "win/message.h"
#endif
#if __has_include("win/shell.h")
#include "win/shell.h"
#endif
#if __has_include("win/com.h")
#include "win/com.h"
#endif
#if __has_include("win/msi.h")
#include "win/msi.h"
#endif
#if __has_include("win/profile.h")
#include "win/profile.h"
#endif
#if __has_include("win/edit.h")
#include "win/edit.h"
#include "win/clipboard.h"
#endif
#if __has_include("win/commdlg.h")
#include "win/commdlg.h"
#endif
#if __has_include("win/shlobj.h")
#include "win/shlobj.h"
#endif
