; VorlaTodo's installer: per user, no elevation, into %LOCALAPPDATA%\Programs\VorlaTodo.
; makensis -DIDENTITY=<version.nsh> -DFILES=<files.nsh> -DFILELIST=<installed-files.txt>
;          -DOUTFILE=<setup.exe> [-DSIGN=<command>] VorlaTodo.nsi
; IDENTITY is the build folder's version.nsh (VERSION, VERSION4, COMPANY, COPYRIGHT, from
; project() in CMakeLists.txt). FILES names an include (scripts/package-windows writes it)
; with two macros over the deploy folder's files: VORLA_INSTALL_FILES puts each in place
; and VORLA_DELETE_FILES removes each. FILELIST is the same list as text; it stays in the
; program folder as installed-files.txt, so that the next version's installer and any
; version's uninstaller remove what this one put there, even files they do not ship.
; SIGN, when given, is run on the uninstaller and on the setup to sign them.
;
; A running copy is asked to quit (VorlaTodo.exe --quit) before any file is touched; one
; that does not answer is asked about, and a silent run ends with exit code 1 having
; changed nothing. Silent options: /STARTUP=1|0 for starting at sign-in (kept as it was
; when not given); the uninstaller's /REMOVEACCOUNTS also removes the accounts on this PC.
Target amd64-unicode
ManifestDPIAware true
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "TextFunc.nsh"
!include "WinVer.nsh"
!include "Sections.nsh"

!ifndef IDENTITY
  !error "Give -DIDENTITY=<the build folder's version.nsh>"
!endif
!include "${IDENTITY}"
!ifndef FILES
  !error "Give -DFILES=<the list of the deploy folder's files>"
!endif
!include "${FILES}"
!ifndef FILELIST
  !error "Give -DFILELIST=<installed-files.txt>"
!endif
!ifndef OUTFILE
  !define OUTFILE "VorlaTodo-${VERSION}-setup.exe"
!endif
!ifdef SIGN
  !finalize '"${SIGN}" "%1"'
  !uninstfinalize '"${SIGN}" "%1"'
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VorlaTodo"

Name "VorlaTodo"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\VorlaTodo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
BrandingText "VorlaTodo ${VERSION}"
VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "VorlaTodo"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "VorlaTodo setup"
VIAddVersionKey "FileVersion" "${VERSION4}"
VIAddVersionKey "ProductVersion" "${VERSION4}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

Var WasRunning ; 1 when a copy ran when setup started

!define MUI_ICON "VorlaTodo.ico"
!define MUI_UNICON "VorlaTodo.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\VorlaTodo.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run VorlaTodo"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---- Shared by the installer and the uninstaller ("un." for the latter) --------------
!macro VORLA_SHARED un
; Pushes 1 when VorlaTodo.exe in the program folder can be written (no copy runs it),
; else 0. A running program's files are locked.
Function ${un}ProgramFree
  ${IfNot} ${FileExists} "$INSTDIR\VorlaTodo.exe"
    Push 1
    Return
  ${EndIf}
  ClearErrors
  FileOpen $0 "$INSTDIR\VorlaTodo.exe" a
  ${If} ${Errors}
    Push 0
  ${Else}
    FileClose $0
    Push 1
  ${EndIf}
FunctionEnd

; Ends a running copy before its files are replaced or removed: it is asked to quit as
; its tray's Quit does, and its files are waited for. A copy that does not answer (an
; older version, a hung one) is asked about; cancelled, or silent, setup ends here
; with exit code 1, having changed nothing.
Function ${un}CloseRunning
  StrCpy $WasRunning 0
  Call ${un}ProgramFree
  Pop $0
  ${If} $0 == 1
    Return
  ${EndIf}
  StrCpy $WasRunning 1
  DetailPrint "Closing VorlaTodo"
  ${Do}
    ; It waits up to 20 s for the copy to end; an older copy that does not know
    ; --quit is not waited on for ever.
    nsExec::Exec /TIMEOUT=30000 '"$INSTDIR\VorlaTodo.exe" --quit'
    Pop $0
    StrCpy $1 0
    ${Do}
      Call ${un}ProgramFree
      Pop $0
      ${If} $0 == 1
        Return
      ${EndIf}
      Sleep 250
      IntOp $1 $1 + 1
    ${LoopUntil} $1 >= 40
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "VorlaTodo is still running. Close it and press Retry." /SD IDCANCEL IDRETRY again
    SetErrorLevel 1
    Quit
  again:
  ${Loop}
FunctionEnd

; Sets $R1 to 1 when the list's line $R0 names something inside the program folder:
; no drive, no leading "\", no "..".
Function ${un}InsideProgramFolder
  StrCpy $R1 0
  StrCmp $R0 "" done
  StrCpy $R2 $R0 1
  StrCmp $R2 "\" done
  StrCpy $R3 0
  loop:
    StrCpy $R2 $R0 2 $R3
    StrCmp $R2 "" inside
    StrCmp $R2 ".." done
    StrCpy $R2 $R0 1 $R3
    StrCmp $R2 ":" done
    StrCmp $R2 "/" done
    IntOp $R3 $R3 + 1
    Goto loop
  inside:
  StrCpy $R1 1
  done:
FunctionEnd

; Removes what installed-files.txt in the program folder lists: files, then folders
; (those end in "\", deepest first), each folder only when empty.
Function ${un}RemoveListed
  ClearErrors
  FileOpen $4 "$INSTDIR\installed-files.txt" r
  IfErrors done
  ${Do}
    ClearErrors
    FileRead $4 $R0
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ${TrimNewLines} $R0 $R0
    Call ${un}InsideProgramFolder
    ${If} $R1 == 1
      StrCpy $R2 $R0 1 -1
      ${If} $R2 == "\"
        RMDir "$INSTDIR\$R0"
      ${Else}
        Delete "$INSTDIR\$R0"
      ${EndIf}
    ${EndIf}
  ${Loop}
  FileClose $4
  done:
FunctionEnd
!macroend
!insertmacro VORLA_SHARED ""
!insertmacro VORLA_SHARED "un."

; ---- Installer --------------------------------------------------------------------
Section "VorlaTodo" SecProgram
  SectionIn RO
  Call CloseRunning
  ; What the version here before put in place goes first, so that no file it alone
  ; shipped is left behind (an installer before the list existed: this one's files).
  ${If} ${FileExists} "$INSTDIR\installed-files.txt"
    Call RemoveListed
  ${Else}
    !insertmacro VORLA_DELETE_FILES
  ${EndIf}
  !insertmacro VORLA_INSTALL_FILES
  SetOutPath "$INSTDIR"
  File "/oname=installed-files.txt" "${FILELIST}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\VorlaTodo.lnk" "$INSTDIR\VorlaTodo.exe" "" "$INSTDIR\VorlaTodo.exe" 0

  ; "Apps & features", for this user only.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "VorlaTodo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\VorlaTodo.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Start VorlaTodo when I sign in" SecStartup
  CreateShortcut "$SMSTARTUP\VorlaTodo.lnk" "$INSTDIR\VorlaTodo.exe" "" "$INSTDIR\VorlaTodo.exe" 0
SectionEnd

Section "-Startup off"
  ${IfNot} ${SectionIsSelected} ${SecStartup}
    Delete "$SMSTARTUP\VorlaTodo.lnk"
  ${EndIf}
SectionEnd

Function .onInit
  SetShellVarContext current
  ${WinVerGetMajor} $0
  ${If} $0 < 10
    MessageBox MB_OK|MB_ICONSTOP "VorlaTodo needs Windows 10 or later." /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
  ; The Startup option shows what is: ticked when the shortcut is there.
  ${If} ${FileExists} "$SMSTARTUP\VorlaTodo.lnk"
    !insertmacro SelectSection ${SecStartup}
  ${EndIf}
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/STARTUP=" $2
  ${IfNot} ${Errors}
    ${If} $2 == 1
      !insertmacro SelectSection ${SecStartup}
    ${ElseIf} $2 == 0
      !insertmacro UnselectSection ${SecStartup}
    ${EndIf}
  ${EndIf}
FunctionEnd

; A silent upgrade starts again the copy it closed (as this user: setup asks for no
; rights); an interactive one offers "Run VorlaTodo" on its last page.
Function .onInstSuccess
  ${If} ${Silent}
  ${AndIf} $WasRunning == 1
    Exec '"$INSTDIR\VorlaTodo.exe"'
  ${EndIf}
FunctionEnd

; ---- Uninstaller ------------------------------------------------------------------
Section "un.VorlaTodo"
  SectionIn RO
  Call un.CloseRunning
  Delete "$SMSTARTUP\VorlaTodo.lnk"
  Delete "$SMPROGRAMS\VorlaTodo.lnk"
  Call un.RemoveListed
  !insertmacro VORLA_DELETE_FILES
  Delete "$INSTDIR\installed-files.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked: the accounts kept on this PC outlive the program by default.
Section /o "un.Also remove my accounts" SecUnAccounts
  RMDir /r "$APPDATA\VorlaTodo"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/REMOVEACCOUNTS" $2
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnAccounts}
  ${EndIf}
FunctionEnd
