// The messages about other programs.
#include "shell/running_message.h"

#include <cstdint>
#include <cstring>

#include "shell/completion_message.h"

const char kAlreadyRunningText[] =
    "Nolvex\xCE\xC4\xB1\xBE\xB1\xE0\xBC\xAD\xC6\xF7 \xB5\xC4\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2\xD2\xD1\xD4\xDA"
    "\xD4\xCB\xD0\xD0\xA3\xAC\xC7\xEB\xB5\xC8\xB4\xFD\xCB\xFC\xCD\xEA\xB3\xC9\xA1\xA3";

const char kOwnFolderText[] =
    "\xB4\xCB\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2\xD2\xD1\xCD\xEA\xB3\xC9\xD0\xB6\xD4\xD8\xA3\xAC\xBD\xAB\xD4\xDA Windows "
    "\xCF\xC2\xB4\xCE\xC6\xF4\xB6\xAF\xCA\xB1\xC9\xBE\xB3\xFD\xA1\xA3";

namespace {

// "以下 Nolvex文本编辑器 程序正在运行："
const char kRunningHeading[] =
    "\xD2\xD4\xCF\xC2 Nolvex\xCE\xC4\xB1\xBE\xB1\xE0\xBC\xAD\xC6\xF7 "
    "\xB3\xCC\xD0\xF2\xD5\xFD\xD4\xDA\xD4\xCB\xD0\xD0\xA3\xBA";
// "（进程 " and "）" around a process id.
const char kProcessOpen[] = "\xA3\xA8\xBD\xF8\xB3\xCC ";
const char kProcessClose[] = "\xA3\xA9";
// "请关闭这些程序，然后再试一次。"
// "选择“继续”则仍然卸载，"
// "它们的文件将在 Windows 下次重新启动时删除；"
// "选择“取消”则不卸载。"
// The buttons are Windows' own, named in the system's language: the text
// quotes only the two whose Chinese names every Windows (and Wine) shares.
// Lines kept short, so that the box's width holds each whole at any
// resolution: a line it has to wrap breaks where it will.
const char kRunningChoices[] =
    "\xC7\xEB\xB9\xD8\xB1\xD5\xD5\xE2\xD0\xA9\xB3\xCC\xD0\xF2\xA3\xAC\xC8\xBB\xBA\xF3\xD4\xD9\xCA\xD4"
    "\xD2\xBB\xB4\xCE\xA1\xA3\r\n"
    "\xD1\xA1\xD4\xF1\xA1\xB0\xBC\xCC\xD0\xF8\xA1\xB1\xD4\xF2\xC8\xD4\xC8\xBB\xD0\xB6\xD4\xD8\xA3\xAC\r\n"
    "\xCB\xFC\xC3\xC7\xB5\xC4\xCE\xC4\xBC\xFE\xBD\xAB\xD4\xDA Windows \xCF\xC2\xB4\xCE\xD6\xD8\xD0\xC2\xC6\xF4\xB6\xAF"
    "\xCA\xB1\xC9\xBE\xB3\xFD\xA3\xBB\r\n"
    "\xD1\xA1\xD4\xF1\xA1\xB0\xC8\xA1\xCF\xFB\xA1\xB1\xD4\xF2\xB2\xBB\xD0\xB6\xD4\xD8\xA1\xA3";
const char kMore[] = "\xA1\xAD\xA1\xAD";  // "……"

}  // namespace

CWideString RunningProgramsMessage(const os::ProcessList& running) {
  CWideString message(kRunningHeading, os::kCodePage936);
  for (int i = 0; i < running.GetSize() && i < kMaxItemsShown; ++i) {
    // The file's name: behind the path's last backslash, which no UTF-8
    // character holds.
    const char* path = running.GetPath(i);
    const char* slash = std::strrchr(path, '\\');
    // The id in decimal, all 32 bits of it.
    char id[11];
    int at = sizeof id - 1;
    id[at] = '\0';
    uint32_t value = running.GetId(i);
    do {
      id[--at] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    message.Append("\r\n", os::kCodePage936);
    message.Append(slash != nullptr ? slash + 1 : path, os::kCodePageUtf8);
    message.Append(kProcessOpen, os::kCodePage936);
    message.Append(id + at, os::kCodePage936);
    message.Append(kProcessClose, os::kCodePage936);
  }
  if (running.GetSize() > kMaxItemsShown) {
    message.Append("\r\n", os::kCodePage936);
    message.Append(kMore, os::kCodePage936);
  }
  message.Append("\r\n\r\n", os::kCodePage936);
  message.Append(kRunningChoices, os::kCodePage936);
  return message;
}
