; VorlaTodo's installer: per user, no elevation, into %LOCALAPPDATA%\Programs\VorlaTodo.
; makensis -DVERSION=1.0.0 -DFILES=<files.nsh> -DOUTFILE=<setup.exe> VorlaTodo.nsi
; FILES names an include (scripts/package-windows writes it) with two macros over the deploy
; folder's files: VORLA_INSTALL_FILES puts each in place and VORLA_DELETE_FILES removes each, so
; that the uninstaller deletes exactly what was installed, wherever that was.
; A 64-bit installer for a 64-bit program (it also runs under a 64-bit-only Wine).
Target amd64-unicode
ManifestDPIAware true
!include "MUI2.nsh"

!ifndef VERSION
  !error "Give -DVERSION=x.y.z"
!endif
!ifndef FILES
  !error "Give -DFILES=<the list of the deploy folder's files>"
!endif
!include "${FILES}"
!ifndef OUTFILE
  !define OUTFILE "VorlaTodo-${VERSION}-setup.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VorlaTodo"

Name "VorlaTodo"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\VorlaTodo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
BrandingText "VorlaTodo ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "VorlaTodo"
VIAddVersionKey "FileDescription" "VorlaTodo setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "VorlaTodo"

!define MUI_ICON "VorlaTodo.ico"
!define MUI_UNICON "VorlaTodo.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\VorlaTodo.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start VorlaTodo now"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "VorlaTodo" SecProgram
  SectionIn RO
  !insertmacro VORLA_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\VorlaTodo.lnk" "$INSTDIR\VorlaTodo.exe" "" "$INSTDIR\VorlaTodo.exe" 0

  ; "Apps & features", for this user only.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "VorlaTodo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "VorlaTodo"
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

Section "un.VorlaTodo"
  SectionIn RO
  Delete "$SMSTARTUP\VorlaTodo.lnk"
  Delete "$SMPROGRAMS\VorlaTodo.lnk"
  !insertmacro VORLA_DELETE_FILES
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked: the accounts kept on this PC outlive the program by default.
Section /o "un.Also remove my accounts on this PC"
  Delete "$APPDATA\VorlaTodo\accounts.dat"
  RMDir "$APPDATA\VorlaTodo"
SectionEnd
