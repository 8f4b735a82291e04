; The product's installer for the zero-residue tests (tests/residue): lays
; Nolvex文本编辑器 out in C:\Program Files as its own installer does, so that
; an uninstall can be compared with the machine before the install.
; Built at test time by Debian's makensis (its amd64-unicode stub: a 64-bit
; installer, so that $PROGRAMFILES64 is "C:\Program Files" also where the
; uninstaller under test is the 32-bit build), run with /S.
;
;   makensis -INPUTCHARSET UTF8 -DOUTFILE=... -DPAYLOAD=... -DNXEDIT=... -DUNINSTALLER=... installer.nsi
;
; PAYLOAD is tests/residue/product (the product's files in data, help,
; script and the folder itself), NXEDIT the build's nxedit.exe stand-in,
; UNINSTALLER the Uninstall.exe under test.
;
; What it makes: the product folder with nxedit.exe, Uninstall.exe, the
; payload's files and install.log, which lists every file installed, itself
; last, in code page 936 (FileWrite writes the system's ANSI code page, 936
; under the tests' Chinese locale; the test checks the bytes); the desktop
; shortcut and the Start-menu folder with the product's and the
; uninstaller's shortcuts, saved through the shell. No registry value: the
; uninstaller removes none (the product's own program unregisters itself,
; "nxedit.exe unreg", and the stand-in has nothing to unregister).

Unicode true
Target amd64-unicode
SetCompressor zlib
Name "Nolvex文本编辑器"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Nolvex文本编辑器"
RequestExecutionLevel admin
SilentInstall silent

Var log

; A file into $OUTDIR under NAME, and its line in install.log (FOLDER: its
; folder in the product folder, "" or "data\" ...).
!macro Install FOLDER NAME SOURCE
  File "/oname=${NAME}" "${SOURCE}"
  FileWrite $log "[FILE] \${FOLDER}${NAME}$\r$\n"
!macroend

Section
  SetOutPath "$INSTDIR"
  FileOpen $log "$INSTDIR\install.log" w
  FileWrite $log "[INFO] Nolvex文本编辑器 1.0$\r$\n[DIR] $INSTDIR$\r$\n"
  !insertmacro Install "" "nxedit.exe" "${NXEDIT}"
  !insertmacro Install "" "Uninstall.exe" "${UNINSTALLER}"
  !insertmacro Install "" "readme.txt" "${PAYLOAD}/readme.txt"
  !insertmacro Install "" "nxedit.ini" "${PAYLOAD}/nxedit.ini"
  !insertmacro Install "" "license.txt" "${PAYLOAD}/license.txt"
  SetOutPath "$INSTDIR\data"
  !insertmacro Install "data\" "dict.dat" "${PAYLOAD}/data/dict.dat"
  !insertmacro Install "data\" "词库.dat" "${PAYLOAD}/data/词库.dat"
  !insertmacro Install "data\" "default.theme" "${PAYLOAD}/data/default.theme"
  SetOutPath "$INSTDIR\help"
  !insertmacro Install "help\" "manual.chm" "${PAYLOAD}/help/manual.chm"
  !insertmacro Install "help\" "index.html" "${PAYLOAD}/help/index.html"
  SetOutPath "$INSTDIR\script"
  !insertmacro Install "script\" "macros.js" "${PAYLOAD}/script/macros.js"
  !insertmacro Install "script\" "util.js" "${PAYLOAD}/script/util.js"
  ; The log lists itself last, so that it goes too.
  FileWrite $log "[FILE] \install.log$\r$\n"
  FileClose $log

  ; The shortcuts are saved with a folder outside the product current.
  ; SetOutPath makes its folder the installer's current folder, and saving a
  ; shortcut starts Wine's menu builder (and with it, on first need, Wine's
  ; desktop process), each inheriting that folder and keeping it while it
  ; runs: Windows removes no folder that is some process's current folder,
  ; so an installer that saved its shortcuts from the product folder would
  ; lend it to programs that outlive the install. CreateShortCut takes the
  ; shortcuts' working folder from $OUTDIR, which is set apart, without
  ; SetOutPath, to the product folder.
  SetOutPath "$SYSDIR"
  StrCpy $OUTDIR "$INSTDIR"
  CreateShortCut "$DESKTOP\Nolvex文本编辑器.lnk" "$INSTDIR\nxedit.exe"
  CreateDirectory "$SMPROGRAMS\Nolvex文本编辑器"
  CreateShortCut "$SMPROGRAMS\Nolvex文本编辑器\Nolvex文本编辑器.lnk" "$INSTDIR\nxedit.exe"
  CreateShortCut "$SMPROGRAMS\Nolvex文本编辑器\卸载.lnk" "$INSTDIR\Uninstall.exe"
SectionEnd
