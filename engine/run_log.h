// The record of a run, for people who remove the product from many machines
// at once and collect what each machine did: plain UTF-8 text appended to a
// file, one event a line behind its local time, in fixed English words
// that a script can look for, with paths as Windows resolves them.
//
//   2026-12-12 15:04:05.123 deleted: C:\Program Files\Nolvex文本编辑器\readme.txt
//
// A log that cannot be opened or written changes nothing of the run. No
// line holds a control character or a byte that is not UTF-8: they are
// written as \xNN, so whatever a line records, it stays one line.
#pragma once

#include <cstdint>

#include "engine/uninstall.h"
#include "os/os.h"

// Why install.log was not read whole (a LogNotWhole), in the log's words.
const char* LogNotWholeWords(int why);

class CRunLog : public CRunObserver {
 public:
  CRunLog() : failed_(false), refused_(false), missing_(0) {}
  CRunLog(const CRunLog&) = delete;
  CRunLog& operator=(const CRunLog&) = delete;

  // Opens the file (a UTF-8 path) for appending. False when it cannot be;
  // the lines are then dropped.
  bool Open(const char* utf8Path);
  bool IsOpen() const { return file_.IsOpen(); }
  // Whether the last Open refused the path because it leads elsewhere: a
  // folder on the way or the name itself is a link (symbolic link,
  // junction, mount point), or the file has another name (a hard link).
  // Nothing was written then.
  bool Refused() const { return refused_; }
  // False once a line could not be written (also when the file never opened).
  bool AllWritten() const { return file_.IsOpen() && !failed_; }
  // Lines that could not be written and that the log has not yet said are
  // missing.
  int Missing() const { return missing_; }

  // One line of text (UTF-8), behind the time, escaped as above. Allocates
  // nothing, so that it can say that memory ran out.
  void Line(const char* text);
  // "what: <path>", the path resolved as Windows resolves it; with another
  // path, "what: <path> -> <other>".
  void Line(const char* what, const os::Path& path, const os::Path* other = nullptr);
  // The last line of a run: "result: <what>; exit code <n>". Allocates
  // nothing either.
  void Result(const char* what, int exitCode);

  void OnRunEvent(RunEvent event, const os::Path* path, uint32_t detail, const os::Path* other) override;

 private:
  // A line's bytes at most, written in one piece.
  static const size_t kLineBytes = 32768;

  void Write(const char* bytes, size_t size);
  // The text as a line of its own, behind its time, into out: its length.
  static size_t Stamped(const char* text, char* out, size_t size);

  os::CHandle file_;
  bool failed_;
  bool refused_;
  int missing_;  // lines that could not be written since the last that was
};
