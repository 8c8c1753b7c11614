; Windows setup program of acerto, built by scripts/windows with
;   makensis -WX -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=<staged folder>
;            -DFILES=<build folder>/setup-files -DOUTFILE=<setup.exe> acerto.nsi
; STAGE holds what the zip holds; FILES holds the generated list of the
; files to install (install.nsh) and their names (arquivos.txt).
; Options of the silent mode and exit codes: see .onInit and
; docs/windows-install.md.
;
; Beside a sales system: the setup writes only into a folder that holds
; nothing but an earlier acerto install (by its list of files and their
; hashes, acerto-arquivos.txt, kept by acerto-senha.exe) and a settings file;
; it removes only what such a list names and that still holds what was
; written, never through a link. A desk always ends with a working acerto:
; the new files are unpacked first, put in place all or none, and only then
; does the earlier version's leftover go; what is in use stays listed. One
; install per machine: an install into another folder moves the registered
; one.

; A 64-bit setup program for a 64-bit program: Wine without its 32-bit half
; runs it too.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include TextFunc.nsh
!include WordFunc.nsh
!include WinVer.nsh
!include x64.nsh

!define PRODUCT "acerto"
!define PUBLISHER "acerto"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\acerto"
!define INI "sistema_kuv.ini"
!define LIST "acerto-arquivos.txt"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\acerto"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalação do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "${PUBLISHER}"

Var Log           ; the log file of this run
Var Servidor
Var Banco
Var Filial
Var Senha
Var Senha2
Var OrigServidor  ; the values of a settings file already in the folder
Var OrigBanco
Var OrigFilial
Var OrigSenha     ; scrambled, kept when no new password is typed
Var OrigDiario
Var OrigTls
Var OrigCa
Var Diario        ; [diario] pasta
Var Tls           ; [seguranca] tls: "" or exigir
Var Ca            ; [seguranca] ca
Var KeepSenha     ; the scrambled senha handed to the tool
Var IniFrom       ; the folder whose settings were read for the page
Var IniSource     ; the settings file the values came from, or ""
Var IniAction     ; keep | write (tool's output) | copy ($IniSource)
Var OldDir        ; the registered install's folder, or ""
Var WantDesktop       ; 1: a desktop shortcut
Var ToolReady
Var Reinstall
Var Dialog
Var HServidor
Var HBanco
Var HFilial
Var HSenha
Var HSenha2
Var HOrigem
Var HDiario
Var HTls
Var HCa

; ---------------------------------------------------------------- log
!macro LOG text
    Push `${text}`
    !ifdef __UNINSTALL__
        Call un.WriteLog
    !else
        Call WriteLog
    !endif
!macroend
!define LOG "!insertmacro LOG"

!macro LOG_FUNCTION un
Function ${un}WriteLog
    Exch $0
    Push $1
    ${If} $Log != ""
        ClearErrors
        FileOpen $1 $Log a
        ${IfNot} ${Errors}
            FileSeek $1 0 END
            FileWriteUTF16LE $1 "$0$\r$\n"
            FileClose $1
        ${EndIf}
    ${EndIf}
    DetailPrint $0
    Pop $1
    Pop $0
FunctionEnd

; The log starts anew at each run, UTF-16 with a byte-order mark.
Function ${un}OpenLog
    Exch $0
    StrCpy $Log $0
    ClearErrors
    FileOpen $0 $Log w
    ${IfNot} ${Errors}
        FileWriteUTF16LE /BOM $0 ""
        FileClose $0
    ${Else}
        StrCpy $Log ""
    ${EndIf}
    Pop $0
FunctionEnd
!macroend
!insertmacro LOG_FUNCTION ""
!insertmacro LOG_FUNCTION "un."

; Ends a run that cannot go on: the message, in the log and on the screen
; (not in silent mode), and the exit code.
!macro FAIL code text
    ${LOG} `ERRO: ${text}`
    MessageBox MB_OK|MB_ICONSTOP `${text}` /SD IDOK
    SetErrorLevel ${code}
    Quit
!macroend
!define FAIL "!insertmacro FAIL"

; ---------------------------------------------------------------- pages
!define MUI_ABORTWARNING

!define MUI_PAGE_HEADER_TEXT "Aviso"
!define MUI_PAGE_HEADER_SUBTEXT "Leia antes de instalar o acerto ${VERSION}."
!define MUI_LICENSEPAGE_TEXT_TOP "Leia o aviso abaixo antes de instalar o acerto."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Para continuar, clique em Concordo."
!insertmacro MUI_PAGE_LICENSE "${FILES}\AVISO.txt"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
Page custom SettingsPage SettingsLeave
Page custom OptionsPage OptionsLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\acerto.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Iniciar o acerto agora"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Criar um atalho na área de trabalho"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION DesktopShortcut
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

; ---------------------------------------------------------------- helpers
; acerto-senha.exe and the DLLs it needs, unpacked to check the settings
; before anything is installed.
Function PrepareTool
    ${If} $ToolReady != 1
        InitPluginsDir
        SetOutPath "$PLUGINSDIR\tool"
        File "${STAGE}\acerto-senha.exe"
        File "${STAGE}\Qt6Core.dll"
        File "${STAGE}\libstdc++-6.dll"
        File "${STAGE}\libgcc_s_seh-1.dll"
        File "${STAGE}\libwinpthread-1.dll"
        SetOutPath "$PLUGINSDIR"
        File "${FILES}\arquivos.txt"
        StrCpy $ToolReady 1
    ${EndIf}
FunctionEnd

; Reads the first lines of the tool's message file (on the stack) into one
; text, lines joined by a line break; "" when there is none.
!macro READ_MESSAGE_FUNCTION un
Function ${un}ReadMessage
    Exch $0
    Push $1
    Push $2
    Push $3
    StrCpy $1 ""
    ClearErrors
    FileOpen $2 $0 r
    ${IfNot} ${Errors}
        ${Do}
            ClearErrors
            FileReadUTF16LE $2 $3 1024
            ${If} ${Errors}
                ${Break}
            ${EndIf}
            ${TrimNewLines} $3 $3
            ${If} $3 != ""
                ${If} $1 != ""
                    StrCpy $1 "$1$\r$\n"
                ${EndIf}
                StrCpy $1 "$1$3"
            ${EndIf}
        ${Loop}
        FileClose $2
    ${EndIf}
    StrCpy $0 $1
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro READ_MESSAGE_FUNCTION ""
!insertmacro READ_MESSAGE_FUNCTION "un."

; Goes on only once no acerto runs from the folder on the stack: asks to
; close it, or, in silent mode, waits a minute for it to end; else the run
; ends with nothing changed.
!macro CLOSE_ACERTO_FUNCTION un
Function ${un}CloseAcerto
    Exch $0
    Push $1
    Push $2
    Push $3
    StrCpy $3 0
    ${Do}
        Delete "$PLUGINSDIR\aberto.txt"
        nsExec::Exec '"$PLUGINSDIR\tool\acerto-senha.exe" --em-uso "$0" "$PLUGINSDIR\aberto.txt"'
        Pop $1
        ${If} $1 != 2
            ${Break}
        ${EndIf}
        Push "$PLUGINSDIR\aberto.txt"
        Call ${un}ReadMessage
        Pop $2
        ${If} $3 == 0
            ${LOG} "$2"
        ${EndIf}
        IntOp $3 $3 + 1
        ${If} ${Silent}
            ${If} $3 > 30
                ${FAIL} 5 "$2 Feche o acerto e tente de novo; nada foi alterado."
            ${EndIf}
            Sleep 2000
        ${Else}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$2$\r$\n$\r$\nFeche o acerto e clique em Repetir." IDRETRY retry
            ${FAIL} 5 "$2 Feche o acerto e tente de novo; nada foi alterado."
        retry:
        ${EndIf}
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_ACERTO_FUNCTION ""
!insertmacro CLOSE_ACERTO_FUNCTION "un."

; Checks $Servidor, $Banco, $Filial and $Senha with acerto-senha.exe, which
; writes $PLUGINSDIR\sistema_kuv.ini. The password goes through a file of
; $PLUGINSDIR that the tool wipes and removes, never a command line.
; Leaves "" on the stack when written, else the reason.
Function MakeSettings
    Call PrepareTool
    Delete "$PLUGINSDIR\${INI}"
    Delete "$PLUGINSDIR\mensagem.txt"
    FileOpen $0 "$PLUGINSDIR\pedido.txt" w
    FileWriteUTF16LE /BOM $0 "$Servidor$\r$\n$Banco$\r$\n$Filial$\r$\n$Senha$\r$\n$KeepSenha$\r$\n$Diario$\r$\n$Tls$\r$\n$Ca$\r$\n"
    FileClose $0
    nsExec::Exec '"$PLUGINSDIR\tool\acerto-senha.exe" --ini "$PLUGINSDIR\pedido.txt" "$PLUGINSDIR\${INI}" "$PLUGINSDIR\mensagem.txt"'
    Pop $0
    Delete "$PLUGINSDIR\pedido.txt"
    ${If} $0 == 0
    ${AndIf} ${FileExists} "$PLUGINSDIR\${INI}"
        Push ""
        Return
    ${EndIf}
    StrCpy $1 ""
    ClearErrors
    FileOpen $2 "$PLUGINSDIR\mensagem.txt" r
    ${IfNot} ${Errors}
        FileReadUTF16LE $2 $1 2048
        FileClose $2
    ${EndIf}
    ${If} $1 == ""
        StrCpy $1 "As configurações não puderam ser conferidas (acerto-senha.exe: $0)."
    ${EndIf}
    Push $1
FunctionEnd

!include "${__FILEDIR__}\folder.nsh"

Function DesktopShortcut
    SetShellVarContext all
    CreateShortcut "$DESKTOP\acerto.lnk" "$INSTDIR\acerto.exe" "" "$INSTDIR\acerto.exe" 0
    ${LOG} "Atalho criado na área de trabalho."
FunctionEnd

; ---------------------------------------------------------------- start
; Silent options (besides /S and /D=folder):
;   /SERVIDOR= /BANCO= /FILIAL= /SENHA= /DIARIO= /TLS= /CA=  the settings
;       (any of them given: the others come from the settings file, if any)
;   /INI=file      the settings file to copy (default: one beside the setup,
;       else the folder's own, else the registered install's)
;   /ATALHO        a desktop shortcut
;   /LOG=file      the log (default %TEMP%\acerto-setup.log)
; Exit codes: 0 done, 2 settings refused or missing, 3 Windows too old,
; 4 not an administrator, 5 files not written or removed, 6 a folder holding
; another program's files.
Function .onInit
    SetShellVarContext all
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/LOG=" $R1
    ${If} ${Errors}
        StrCpy $R1 "$TEMP\acerto-setup.log"
    ${EndIf}
    Push $R1
    Call OpenLog
    ${LOG} "Instalação do ${PRODUCT} ${VERSION}"

    ${IfNot} ${RunningX64}
    ${OrIfNot} ${AtLeastWin10}
        ${FAIL} 3 "O acerto requer o Windows 10 ou mais novo, de 64 bits. Este computador tem uma versão do Windows que o acerto não suporta; nada foi instalado."
    ${EndIf}
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
        ${FAIL} 4 "A instalação do acerto precisa de um administrador do computador."
    ${EndIf}
    SetRegView 64

    ; An installed version: its folder is the default, and a version that is
    ; not older than the one being installed is reinstalled only on request.
    ReadRegStr $0 HKLM "${UNINST_KEY}" "DisplayVersion"
    ReadRegStr $1 HKLM "${UNINST_KEY}" "InstallLocation"
    StrCpy $OldDir $1
    StrCpy $Reinstall ""
    ${If} $0 != ""
        ${LOG} "Versão instalada: $0 em $1"
        ${If} $1 != ""
        ${AndIf} $INSTDIR == "$PROGRAMFILES64\acerto"
            StrCpy $INSTDIR $1
        ${EndIf}
        ${VersionCompare} "$0" "${VERSION}" $2
        ${If} $2 != 2
            MessageBox MB_YESNO|MB_ICONQUESTION "A versão $0 do acerto já está instalada em $1.$\r$\n$\r$\nDeseja instalar a versão ${VERSION} mesmo assim?" /SD IDYES IDYES reinstall
            ${LOG} "Reinstalação recusada."
            Quit
        reinstall:
            ${LOG} "Reinstalando sobre a versão $0."
        ${EndIf}
        StrCpy $Reinstall $1
    ${EndIf}

    StrCpy $WantDesktop 0
    StrCpy $IniAction ""
    ${If} ${Silent}
        Call SilentSettings
    ${EndIf}
FunctionEnd

Function SilentSettings
    ${LOG} "Modo silencioso; pasta: $INSTDIR"
    ClearErrors
    ${GetOptions} $R0 "/ATALHO" $0
    ${IfNot} ${Errors}
        StrCpy $WantDesktop 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/INI=" $0
    ${IfNot} ${Errors}
        ${IfNot} ${FileExists} "$0"
        ${OrIf} ${FileExists} "$0\*.*"
            ${FAIL} 2 "O arquivo de configurações $0 não existe."
        ${EndIf}
        Push $0
        Call ReadSettingsFrom
    ${ElseIf} ${FileExists} "$EXEDIR\${INI}"
        Push "$EXEDIR\${INI}"
        Call ReadSettingsFrom
    ${Else}
        Call ReadExistingSettings
    ${EndIf}
    StrCpy $Senha ""
    StrCpy $1 0
!macro SILENT_VALUE option var
    ClearErrors
    ${GetOptions} $R0 "${option}" $0
    ${IfNot} ${Errors}
        StrCpy ${var} $0
        StrCpy $1 1
    ${EndIf}
!macroend
    !insertmacro SILENT_VALUE "/SERVIDOR=" $Servidor
    !insertmacro SILENT_VALUE "/BANCO=" $Banco
    !insertmacro SILENT_VALUE "/FILIAL=" $Filial
    !insertmacro SILENT_VALUE "/SENHA=" $Senha
    !insertmacro SILENT_VALUE "/DIARIO=" $Diario
    !insertmacro SILENT_VALUE "/TLS=" $Tls
    !insertmacro SILENT_VALUE "/CA=" $Ca

    ${If} $1 == 1
        Call MakeSettings
        Pop $0
        ${If} $0 != ""
            ${FAIL} 2 "$0"
        ${EndIf}
        StrCpy $IniAction write
        ${LOG} "Configurações dadas na linha de comando: servidor $Servidor, banco $Banco, filial $Filial."
    ${ElseIf} $IniSource != ""
        Call TakeSettingsAsTheyAre
        ${If} $IniAction == copy
            ${LOG} "Configurações copiadas de $IniSource."
        ${Else}
            ${LOG} "Configurações mantidas: $INSTDIR\${INI}."
        ${EndIf}
    ${Else}
        ${FAIL} 2 "Faltam as configurações: informe /SERVIDOR=, /BANCO=, /FILIAL= e /SENHA=, ou /INI=, ou coloque um ${INI} na pasta do instalador."
    ${EndIf}
FunctionEnd

!include "${__FILEDIR__}\settings.nsh"

; ---------------------------------------------------------------- install
Section "acerto" SecMain
    SectionIn RO
    SetShellVarContext all
    SetRegView 64
    ; The folder page checked the folder already; silent mode has none.
    Push $INSTDIR
    Call CheckFolder
    Pop $0
    ${If} $0 != ""
        ${FAIL} 6 "$0"
    ${EndIf}
    Push $INSTDIR
    Call CloseAcerto
    ${If} $OldDir != ""
    ${AndIf} $OldDir != $INSTDIR
        Push $OldDir
        Call CloseAcerto
    ${EndIf}
    ${If} ${FileExists} "$DESKTOP\acerto.lnk"
        StrCpy $WantDesktop 1
    ${EndIf}
    ; A settings file that comes along is taken before its folder is emptied.
    ${If} $IniAction == copy
    ${AndIf} $IniSource != "$INSTDIR\${INI}"
        CopyFiles /SILENT "$IniSource" "$PLUGINSDIR\origem.ini"
    ${EndIf}

    ; The new version is unpacked apart, then acerto-senha.exe puts it in
    ; place all or none (any earlier install in the folder is replaced by
    ; its list) and only then removes what it no longer has.
    ${LOG} "Instalando em $INSTDIR"
    RMDir /r "$PLUGINSDIR\novo"
    SetOverwrite on
    ClearErrors
!define DEST "$PLUGINSDIR\novo"
    !include "${FILES}\install.nsh"
!undef DEST
    ${If} ${Errors}
        ${FAIL} 5 "Os arquivos do acerto não puderam ser preparados (disco cheio?); nada foi alterado em $INSTDIR."
    ${EndIf}
    WriteUninstaller "$PLUGINSDIR\novo\uninstall.exe"
    SetOutPath "$PLUGINSDIR"
    StrCpy $1 ""
    ${If} $INSTDIR == $OldDir
    ${AndIfNot} ${FileExists} "$INSTDIR\${LIST}"
    ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
        StrCpy $1 '"$PLUGINSDIR\arquivos.txt"'
    ${EndIf}
    Delete "$PLUGINSDIR\instalar.txt"
    nsExec::Exec '"$PLUGINSDIR\tool\acerto-senha.exe" --instalar "$INSTDIR" "$PLUGINSDIR\novo" "$PLUGINSDIR\arquivos.txt" "$PLUGINSDIR\instalar.txt" $1'
    Pop $0
    Push "$PLUGINSDIR\instalar.txt"
    Call ReadMessage
    Pop $2
    ${If} $0 != 0
        ${If} $2 == ""
            StrCpy $2 "Os arquivos não puderam ser instalados (acerto-senha.exe: $0)."
        ${EndIf}
        ${FAIL} 5 "$2$\r$\n$\r$\nNada foi alterado em $INSTDIR: a versão anterior, se havia uma, continua instalada. Feche o acerto e tente de novo."
    ${EndIf}
    ${If} $2 != ""
        ${LOG} "$2"
    ${EndIf}
    RMDir /r "$PLUGINSDIR\novo"
    SetOutPath "$INSTDIR"

    ClearErrors
    ${If} $IniAction == write
        CopyFiles /SILENT "$PLUGINSDIR\${INI}" "$INSTDIR"
        ${LOG} "Gravado $INSTDIR\${INI}."
    ${ElseIf} $IniAction == copy
        CopyFiles /SILENT "$PLUGINSDIR\origem.ini" "$INSTDIR\${INI}"
        ${IfNot} ${FileExists} "$PLUGINSDIR\origem.ini"
            SetErrors
        ${EndIf}
        ${LOG} "Copiado $IniSource para $INSTDIR."
    ${Else}
        ${LOG} "Mantido $INSTDIR\${INI}."
    ${EndIf}
    ${If} ${Errors}
        ${FAIL} 5 "O arquivo $INSTDIR\${INI} não pôde ser gravado."
    ${EndIf}
    Delete "$PLUGINSDIR\${INI}"
    Delete "$PLUGINSDIR\origem.ini"

    ; A move: the install in the old folder goes once the new one is complete.
    ${If} $OldDir != ""
    ${AndIf} $OldDir != $INSTDIR
        Push $OldDir
        Call RemoveEarlier
        Call LeaveOldFolder
    ${EndIf}
    CreateShortcut "$SMPROGRAMS\acerto.lnk" "$INSTDIR\acerto.exe" "" "$INSTDIR\acerto.exe" 0
    ${If} $WantDesktop == 1
        Call DesktopShortcut
    ${EndIf}

    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\acerto.exe"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
    ${LOG} "Instalação concluída."
SectionEnd

; ---------------------------------------------------------------- uninstall
; /S: silent, the settings file always stays. /UPGRADE: run by a newer setup.
; Exit code 5 when files in use stay (they and the uninstaller stay listed).
Function un.onInit
    SetShellVarContext all
    SetRegView 64
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/LOG=" $R1
    ${If} ${Errors}
        StrCpy $R1 "$TEMP\acerto-uninstall.log"
    ${EndIf}
    Push $R1
    Call un.OpenLog
    ${LOG} "Remoção do ${PRODUCT} ${VERSION} de $INSTDIR"
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    SetRegView 64
    ; The files go by the list, checked by acerto-senha.exe, which this
    ; uninstaller carries (the installed one is on the list).
    InitPluginsDir
    SetOutPath "$PLUGINSDIR\tool"
    File "${STAGE}\acerto-senha.exe"
    File "${STAGE}\Qt6Core.dll"
    File "${STAGE}\libstdc++-6.dll"
    File "${STAGE}\libgcc_s_seh-1.dll"
    File "${STAGE}\libwinpthread-1.dll"
    SetOutPath "$PLUGINSDIR"
    Push $INSTDIR
    Call un.CloseAcerto
    StrCpy $R9 ""
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/UPGRADE" $0
    ${If} ${Errors}
    ${AndIf} ${FileExists} "$INSTDIR\${INI}"
        MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION "Remover também as configurações do acerto ($INSTDIR\${INI})?" /SD IDNO IDNO keepSettings
        Delete "$INSTDIR\${INI}"
        ${LOG} "Removido $INSTDIR\${INI}."
    keepSettings:
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\${LIST}"
        nsExec::Exec '"$PLUGINSDIR\tool\acerto-senha.exe" --remover "$INSTDIR" "$PLUGINSDIR\mantidos.txt"'
        Pop $0
        Push "$PLUGINSDIR\mantidos.txt"
        Call un.ReadMessage
        Pop $1
        ${If} $1 != ""
            ${LOG} "$1"
        ${EndIf}
        ; Files in use stay, listed, with this uninstaller and the entry:
        ; a later run finishes the job.
        ${If} $0 == 2
            StrCpy $R9 "$1"
        ${EndIf}
    ${Else}
        ${LOG} "Falta a lista dos arquivos instalados ($INSTDIR\${LIST}): nenhum arquivo foi removido."
    ${EndIf}
    ; The entry and the shortcuts are this install's only while the entry
    ; names this folder: an install moved elsewhere keeps its own.
    ${If} $R9 != ""
        ${IfNot} ${FileExists} "$INSTDIR\acerto.exe"
            Delete "$SMPROGRAMS\acerto.lnk"
            Delete "$DESKTOP\acerto.lnk"
        ${EndIf}
        ${LOG} "O acerto não foi removido por inteiro; a desinstalação fica em $INSTDIR."
        MessageBox MB_OK|MB_ICONEXCLAMATION "$R9$\r$\n$\r$\nO acerto não foi removido por inteiro. Feche o programa que usa esses arquivos e remova o acerto de novo (a desinstalação fica em $INSTDIR)." /SD IDOK
        SetErrorLevel 5
        Return
    ${EndIf}
    ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
    ${OrIf} $0 == ""
        Delete "$SMPROGRAMS\acerto.lnk"
        Delete "$DESKTOP\acerto.lnk"
        DeleteRegKey HKLM "${UNINST_KEY}"
    ${Else}
        ${LOG} "A entrada dos programas instalados é de outra instalação ($0): mantida."
    ${EndIf}
    RMDir "$INSTDIR"
    ${If} ${FileExists} "$INSTDIR\*.*"
        ${LOG} "A pasta $INSTDIR fica: guarda as configurações ou arquivos que não foram instalados."
    ${EndIf}
    ${LOG} "Remoção concluída."
SectionEnd
