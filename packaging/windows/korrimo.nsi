; The Windows installer: the program under Program Files, a Start-menu
; entry, and an uninstaller that removes only what it installed, keeping the
; user's settings (%APPDATA%\Korrimo) and digests (%LOCALAPPDATA%\Korrimo).
;   makensis -DBITS=64|32 -DSTAGE=folder -DICON=file.ico -DOUTFILE=setup.exe -DVERSION=1.0 korrimo.nsi
Unicode true
!include "x64.nsh"
!include "LogicLib.nsh"

; Each edition is a program of its own on a 64-bit Windows, and says which it
; is: its own folder, Start-menu entry and entry in Apps & features, so that
; either can be installed beside the other and uninstalled alone.
!define EDITION "${BITS}-bit"
!define PRODUCT "KorrimoPost (${EDITION})"
Name "${PRODUCT}"
Caption "${PRODUCT} Setup"
UninstallCaption "${PRODUCT} Uninstall"
DirText "Setup will install the ${EDITION} edition of KorrimoPost in the following folder. To install in a \
different folder, click Browse and select another folder. $_CLICK"
OutFile "${OUTFILE}"
!if ${BITS} == 64
InstallDir "$PROGRAMFILES64\Korrimo"
!else
InstallDir "$PROGRAMFILES\Korrimo"
!endif
RequestExecutionLevel admin
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "KorrimoPost"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorrimoPost-${BITS}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; What an earlier installer, which made one entry for either edition, left.
!define OLD_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorrimoPost"
!define OLD_SHORTCUT "$SMPROGRAMS\KorrimoPost.lnk"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
!if ${BITS} == 64
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "This is the 64-bit edition of KorrimoPost; this Windows needs the 32-bit one."
    Abort
  ${EndIf}
  SetRegView 64
!endif
  SetShellVarContext all
FunctionEnd

Function un.onInit
!if ${BITS} == 64
  SetRegView 64
!endif
  SetShellVarContext all
FunctionEnd

Section "KorrimoPost"
  SetOutPath "$INSTDIR"
  File "${STAGE}\korrimo.exe"
  File "${STAGE}\korrimo-export.exe"
  File "${STAGE}\README.txt"
  SetOutPath "$INSTDIR\samples"
  File "${STAGE}\formpost"
  File "${STAGE}\formpos1"
  File "${STAGE}\formpos2"
  File "${STAGE}\answer.html"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; An earlier installation in this folder gives way to this one: its
  ; uninstaller was just replaced, and its entries would name this one.
  ReadRegStr $0 HKLM "${OLD_UNINSTALL_KEY}" "UninstallString"
  ${If} $0 == '"$INSTDIR\uninstall.exe"'
    DeleteRegKey HKLM "${OLD_UNINSTALL_KEY}"
    Delete "${OLD_SHORTCUT}"
  ${EndIf}
  CreateShortcut "${SHORTCUT}" "$INSTDIR\korrimo.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korrimo.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only the installed files go; the user's folders are not touched, and the
; program folder goes only when nothing else is left in it.
Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\samples\formpost"
  Delete "$INSTDIR\samples\formpos1"
  Delete "$INSTDIR\samples\formpos2"
  Delete "$INSTDIR\samples\answer.html"
  RMDir "$INSTDIR\samples"
  Delete "$INSTDIR\korrimo.exe"
  Delete "$INSTDIR\korrimo-export.exe"
  Delete "$INSTDIR\README.txt"
  ; The uninstaller runs from a copy of itself; the one it was started as may
  ; not have ended yet on a busy machine, and its file cannot go before it
  ; has (the folder with it).  It is tried again for up to 30 s.
  StrCpy $0 0
  ${Do}
    Delete "$INSTDIR\uninstall.exe"
    ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
    ${OrIf} $0 >= 300
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
    Sleep 100
  ${Loop}
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
