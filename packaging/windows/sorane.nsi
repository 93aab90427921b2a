; SPDX-License-Identifier: MIT
; The Windows installer, built by makensis from the build tree (see
; cmake/windows_package.cmake), which defines:
;   VERSION       the project's version, four numbers (1.0.0.1)
;   STAGE         the folder holding the files as shipped, the 64-bit programs
;   STAGE32       the folder holding the 32-bit programs (optional: without
;                 it, the setup refuses 32-bit Windows)
;   ICON          the program's icon
;   OUTFILE       the setup program to write
;   WITH_WINDOW   defined when sorane.exe is built
;
; One 32-bit setup for both kinds of Windows: the 64-bit programs on 64-bit
; Windows, the 32-bit ones on 32-bit Windows, each into its own Program Files
; and registry view when per machine.
;
; Per user by default (no administrator needed), into
; %LOCALAPPDATA%\Programs\Sorane with its uninstall entry under HKCU; with
; /ALLUSERS, for every user, into Program Files with the entry under HKLM.
; /S installs silently, /D=FOLDER (last, unquoted) chooses the folder.
; The uninstaller takes /S too, and /REMOVESETTINGS to delete the running
; user's HKCU\Software\Sorane, which it otherwise keeps.

Unicode true
Target x86-unicode
ManifestDPIAware true
ManifestSupportedOS all
; Per machine asks for elevation only when chosen, never for a per-user install.
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION | STAGE | ICON | OUTFILE
  !error "VERSION, STAGE, ICON and OUTFILE are defined by the build (cmake --build build-windows --target windows_packages)"
!endif

!define PRODUCT "ソラネ"
!define PUBLISHER "Sorane Project"
!define UNINST_PARENT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINST_KEY "${UNINST_PARENT}\Sorane"
!define SETTINGS_KEY "Software\Sorane"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; Explorer's "送る" entry (the running user's) and "プログラムから開く": per
; user, never any type's default program.
!define SENDTO_NAME "ソラネで UTF-8 に変換"
!define CLASSES "Software\Classes"
!define APP_KEY "${CLASSES}\Applications\sorane.exe"
!define PROGID "Sorane.Text"
; ERROR_ELEVATION_REQUIRED: a silent per-machine run without administrator rights.
!define EXIT_NEEDS_ADMIN 740

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; Left empty so that /D= wins; .onInit fills it in otherwise.
InstallDir ""
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails hide
ShowUninstDetails hide

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinVer.nsh
!include x64.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!ifdef WITH_WINDOW
  !insertmacro MUI_PAGE_COMPONENTS
!endif
!insertmacro MUI_PAGE_INSTFILES
!ifdef WITH_WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\sorane.exe"
!endif
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-ja.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Japanese"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "${PRODUCT} セットアップ"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "(C) 2026 ${PUBLISHER}"

Var AllUsers

; Per machine needs an elevated process: started so, it goes on; started
; from the desktop, it starts itself again through the elevation prompt;
; silent, it fails with ERROR_ELEVATION_REQUIRED rather than prompt.
!macro RequireAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    ${If} ${Silent}
      SetErrorLevel ${EXIT_NEEDS_ADMIN}
      Quit
    ${EndIf}
    ${GetParameters} $1
    ExecShell "runas" "$EXEPATH" "$1"
    Quit
  ${EndIf}
!macroend

; The shell folders and the registry root of the chosen mode.
!macro SelectMode
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

; The registry as the installed programs see it: the 64-bit view on 64-bit
; Windows (this setup being a 32-bit program would see WOW6432Node).
!macro SelectView
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!macroend

; Without the 32-bit programs, a setup for 64-bit Windows only.
!macro RequireProcessor
  !ifndef STAGE32
    ${IfNot} ${RunningX64}
      MessageBox MB_OK|MB_ICONSTOP "この ${PRODUCT} のセットアップは 64 ビットの Windows 用です。" /SD IDOK
      Abort
    ${EndIf}
  !endif
!macroend

; The programs built for this Windows.
!macro InstallPrograms STAGE_DIR
  !ifdef WITH_WINDOW
    File "${STAGE_DIR}\sorane.exe"
  !endif
  File "${STAGE_DIR}\sorane-convert.exe"
!macroend

Function .onInit
  ; The programs need Windows 7 or later (README): an older Windows is told
  ; so before anything is asked or made; a silent run exits with
  ; ERROR_OLD_WIN_VERSION.
  ${IfNot} ${AtLeastWin7}
    MessageBox MB_OK|MB_ICONSTOP "ソラネを使うには Windows 7 以降が必要です。" /SD IDOK
    SetErrorLevel 1150
    Quit
  ${EndIf}
  StrCpy $AllUsers 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
    !insertmacro RequireAdmin
  ${EndIf}
  !insertmacro SelectMode
  !insertmacro SelectView
  !insertmacro RequireProcessor
  ${If} $INSTDIR == ""
    ; Where an earlier install of this mode went, so that it is updated in place.
    ReadRegStr $INSTDIR SHCTX "${UNINST_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\Sorane"
    ${Else}
      ; FOLDERID_UserProgramFiles, %LOCALAPPDATA%\Programs
      GetKnownFolderPath $INSTDIR {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}
      ${If} $INSTDIR == ""
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs"
      ${EndIf}
      StrCpy $INSTDIR "$INSTDIR\Sorane"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    !insertmacro InstallPrograms "${STAGE}"
  !ifdef STAGE32
  ${Else}
    !insertmacro InstallPrograms "${STAGE32}"
  !endif
  ${EndIf}
  !ifdef WITH_WINDOW
    ; The manual beside the program, where F1 looks for it.
    File "${STAGE}\manual.html"
    File "${STAGE}\main-window.png"
    File "${STAGE}\about-window.png"
    File "${STAGE}\progress-window.png"
  !endif
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README-ja.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  !ifdef WITH_WINDOW
    ; The window's file list starts in the current folder: the user's
    ; Documents for a per-user install, each user's own profile for a
    ; per-machine one (expanded by the shell when it starts the program).
    ${If} $AllUsers == 1
      StrCpy $OUTDIR "%USERPROFILE%"
    ${Else}
      StrCpy $OUTDIR "$DOCUMENTS"
    ${EndIf}
    CreateShortcut "${SHORTCUT}" "$INSTDIR\sorane.exe" "" "$INSTDIR\sorane.exe" 0 \
                   SW_SHOWNORMAL "" "UCS-2 のテキストファイルを UTF-8 に変換します"
    SetOutPath "$INSTDIR"
  !endif

  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINST_KEY}" "URLInfoAbout" "https://sorane.example/support/"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  !ifdef WITH_WINDOW
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" '"$INSTDIR\sorane.exe",0'
  !else
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" '"$INSTDIR\uninstall.exe",0'
  !endif
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" "$0"
SectionEnd

!ifdef WITH_WINDOW
Section "エクスプローラーの「送る」に「${SENDTO_NAME}」を追加" SecSendTo
  SetShellVarContext current
  CreateShortcut "$SENDTO\${SENDTO_NAME}.lnk" "$INSTDIR\sorane.exe" "" "$INSTDIR\sorane.exe" 0 \
                 SW_SHOWNORMAL "" "選んだ UCS-2 のファイルを UTF-8 に変換します"
  !insertmacro SelectMode
SectionEnd

; What "プログラムから開く" offers for each type: sorane.exe among the
; programs, by its own ProgID, without touching the type's default.
!macro OpenWithType TYPE
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" "${TYPE}" ""
  WriteRegStr HKCU "${CLASSES}\${TYPE}\OpenWithList\sorane.exe" "" ""
  WriteRegNone HKCU "${CLASSES}\${TYPE}\OpenWithProgids" "${PROGID}"
!macroend

Section "「プログラムから開く」にソラネを追加（.txt .csv .tsv .reg .log）" SecOpenWith
  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKCU "${APP_KEY}\DefaultIcon" "" '"$INSTDIR\sorane.exe",0'
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\sorane.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "テキスト（ソラネで変換）"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\sorane.exe",0'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\sorane.exe" "%1"'
  !insertmacro OpenWithType .txt
  !insertmacro OpenWithType .csv
  !insertmacro OpenWithType .tsv
  !insertmacro OpenWithType .reg
  !insertmacro OpenWithType .log
SectionEnd
!endif

; NSIS runs the uninstaller from a copy of itself in %TEMP% (~nsuN.tmp) and
; only marks that to be deleted at the next restart, which a user without
; administrator rights cannot even ask for: a hidden batch file beside it
; takes it away once this copy has ended (tries for a minute), then itself.
; (Started in place, with _?=, the uninstaller leaves nothing there.)
Function un.onUninstSuccess
  ${GetFileName} "$EXEDIR" $0
  StrCpy $0 $0 4
  ${If} $0 == "~nsu"
    StrCpy $1 "$EXEDIR.cmd"
    FileOpen $2 "$1" w
    FileWrite $2 '@echo off$\r$\nset n=0$\r$\n:again$\r$\nrd /s /q "$EXEDIR" 2>nul$\r$\n'
    FileWrite $2 'if not exist "$EXEDIR" goto done$\r$\nset /a n+=1$\r$\nif %n% geq 60 goto done$\r$\n'
    FileWrite $2 'ping -n 2 127.0.0.1 >nul$\r$\ngoto again$\r$\n:done$\r$\ndel "%~f0"$\r$\n'
    FileClose $2
    ; Started outside that folder: a process's current folder cannot be removed.
    SetOutPath "$TEMP"
    ExecShell "" '"$SYSDIR\cmd.exe"' '/d /c "$1"' SW_HIDE
  ${EndIf}
FunctionEnd

; What OpenWithType wrote, and the keys above it that are left empty (a
; type's own key stays as long as anything else is in it).
!macro un.OpenWithType TYPE
  DeleteRegKey HKCU "${CLASSES}\${TYPE}\OpenWithList\sorane.exe"
  DeleteRegKey /ifempty /ifnovalues HKCU "${CLASSES}\${TYPE}\OpenWithList"
  DeleteRegValue HKCU "${CLASSES}\${TYPE}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty /ifnovalues HKCU "${CLASSES}\${TYPE}\OpenWithProgids"
  DeleteRegKey /ifempty /ifnovalues HKCU "${CLASSES}\${TYPE}"
!macroend

Function un.onInit
  !insertmacro SelectView
  ; The mode the files were installed in: the entry that names this folder.
  StrCpy $AllUsers 0
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
    !insertmacro RequireAdmin
  ${EndIf}
  !insertmacro SelectMode
FunctionEnd

; Only what the installer put there: a file of the user's in the folder
; stays, and so does the folder then.
Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\sorane.exe"
  Delete "$INSTDIR\sorane-convert.exe"
  Delete "$INSTDIR\manual.html"
  Delete "$INSTDIR\main-window.png"
  Delete "$INSTDIR\about-window.png"
  Delete "$INSTDIR\progress-window.png"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README-ja.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINST_KEY}"

  SetShellVarContext current
  Delete "$SENDTO\${SENDTO_NAME}.lnk"
  !insertmacro SelectMode
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey /ifempty /ifnovalues HKCU "${CLASSES}\Applications"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  !insertmacro un.OpenWithType .txt
  !insertmacro un.OpenWithType .csv
  !insertmacro un.OpenWithType .tsv
  !insertmacro un.OpenWithType .reg
  !insertmacro un.OpenWithType .log
  ; What a first install per user made above them, when nothing else is in
  ; it now: the Uninstall key, and the user's Programs folder.
  ${If} $AllUsers != 1
    DeleteRegKey /ifempty /ifnovalues HKCU "${UNINST_PARENT}"
    GetKnownFolderPath $0 {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}
    ${If} $0 == ""
      StrCpy $0 "$LOCALAPPDATA\Programs"
    ${EndIf}
    RMDir "$0"
  ${EndIf}

  ; The settings belong to the user, as on Windows generally: kept unless
  ; asked for (/REMOVESETTINGS, or yes to the question).
  ClearErrors
  EnumRegKey $0 HKCU "${SETTINGS_KEY}" 0
  ${IfNot} ${Errors}
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/REMOVESETTINGS" $2
    ${IfNot} ${Errors}
      DeleteRegKey HKCU "${SETTINGS_KEY}"
    ${Else}
      MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
        "このユーザーの ${PRODUCT} の設定も削除しますか？" \
        /SD IDNO IDNO keep_settings
      DeleteRegKey HKCU "${SETTINGS_KEY}"
      keep_settings:
    ${EndIf}
  ${EndIf}
SectionEnd
