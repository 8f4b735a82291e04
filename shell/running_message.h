// The messages about other programs: the product's own programs running
// when the person has said "是", and another uninstaller of the product
// running already. Texts are the program's own, in code page 936; the
// programs' names come as Windows names them (UTF-8), shown whole whatever
// characters they hold; the messages come in UTF-16, ready for the message
// box.
#pragma once

#include "framework/afxtext.h"
#include "os/os.h"

// "Nolvex文本编辑器 的卸载程序已在运行，请等待它完成。"
extern const char kAlreadyRunningText[];

// "此卸载程序已完成卸载，将在 Windows 下次启动时删除。": started from the folder
// of its own that a run cut short left it in, which goes at the restart.
extern const char kOwnFolderText[];

// Names each running program (its file's name and its process id; at most
// kMaxItemsShown of them, "……" for the rest) and says what trying again,
// going on and cancelling do: the buttons of MB_CANCELTRYCONTINUE.
CWideString RunningProgramsMessage(const os::ProcessList& running);
