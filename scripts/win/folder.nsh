; The install folder beside other programs (included by acerto.nsi): the
; check that refuses a folder holding another program's files (or a link),
; and the removal of an earlier install in another folder by its list when
; the install moves.

; Whether acerto may be installed into the folder on the stack: "" on the
; stack, else why not. The registered install's folder without a list is an
; earlier setup's: its files are known by name.
Function CheckFolder
    Exch $0
    Push $1
    Push $2
    Call PrepareTool
    StrCpy $1 ""
    ${If} $0 == $OldDir
    ${AndIfNot} ${FileExists} "$0\${LIST}"
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        StrCpy $1 '"$PLUGINSDIR\arquivos.txt"'
    ${EndIf}
    Delete "$PLUGINSDIR\pasta.txt"
    nsExec::Exec '"$PLUGINSDIR\tool\acerto-senha.exe" --conferir-pasta "$0" "$PLUGINSDIR\pasta.txt" $1'
    Pop $1
    ${If} $1 == 0
        StrCpy $0 ""
    ${Else}
        StrCpy $2 ""
        ClearErrors
        FileOpen $1 "$PLUGINSDIR\pasta.txt" r
        ${IfNot} ${Errors}
            FileReadUTF16LE $1 $2 1024
            FileClose $1
        ${EndIf}
        ${If} $2 == ""
            StrCpy $2 "A pasta $0 não pôde ser conferida."
        ${EndIf}
        StrCpy $0 "$2$\r$\n$\r$\nPara não alterar nem apagar os arquivos de outro programa, como o sistema de vendas, o acerto só é instalado numa pasta vazia ou numa pasta onde ele já está instalado. Instale-o na pasta padrão, $PROGRAMFILES64\acerto."
    ${EndIf}
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; Removes the earlier install in the folder on the stack, once the new one
; is complete elsewhere: by its list (what is in use stays, listed), or, for
; an earlier setup that kept none, with its own uninstaller.
Function RemoveEarlier
    Exch $0
    Push $1
    Push $2
    ${If} ${FileExists} "$0\${LIST}"
        ${LOG} "Removendo a instalação anterior em $0."
        Delete "$PLUGINSDIR\mantidos.txt"
        nsExec::Exec '"$PLUGINSDIR\tool\acerto-senha.exe" --remover "$0" "$PLUGINSDIR\mantidos.txt"'
        Pop $1
        Push "$PLUGINSDIR\mantidos.txt"
        Call ReadMessage
        Pop $2
        ${If} $2 != ""
            ${LOG} "Em $0: $2"
        ${EndIf}
    ${ElseIf} $0 == $OldDir
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        ${LOG} "Removendo a versão instalada em $0."
        ExecWait '"$0\uninstall.exe" /S /UPGRADE _?=$0' $1
        ${If} $1 != 0
            ${LOG} "A versão anterior em $0 não pôde ser removida por inteiro (código $1)."
        ${Else}
            Delete "$0\uninstall.exe"
        ${EndIf}
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; After a move: the old folder goes when nothing is left there but the
; settings file that came along; a folder shared with another program stays.
Function LeaveOldFolder
    Push $0
    Push $1
    Push $2
    StrCpy $2 ""
    FindFirst $0 $1 "$OldDir\*.*"
    ${DoWhile} $1 != ""
        ${If} $1 != "."
        ${AndIf} $1 != ".."
        ${AndIf} $1 != "${INI}"
            StrCpy $2 1
        ${EndIf}
        FindNext $0 $1
    ${Loop}
    FindClose $0
    ${If} $2 == ""
    ${AndIf} $IniSource == "$OldDir\${INI}"
    ${AndIf} ${FileExists} "$INSTDIR\${INI}"
        Delete "$OldDir\${INI}"
        RMDir "$OldDir"
        ${LOG} "A instalação foi movida de $OldDir para $INSTDIR."
    ${Else}
        RMDir "$OldDir"
        ${LOG} "A instalação foi movida de $OldDir para $INSTDIR; a pasta antiga fica, com arquivos que não são do acerto."
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
