; The settings of the setup program (included by acerto.nsi): where they
; come from, the folder page's check, and the settings pages.

; The settings file the page starts from: the folder's own, else the one of
; the registered install (it comes along when the install moves), else none.
Function ReadExistingSettings
    StrCpy $IniFrom $INSTDIR
    StrCpy $0 ""
    ${If} ${FileExists} "$INSTDIR\${INI}"
        StrCpy $0 "$INSTDIR\${INI}"
    ${ElseIf} $OldDir != ""
    ${AndIf} ${FileExists} "$OldDir\${INI}"
        StrCpy $0 "$OldDir\${INI}"
    ${EndIf}
    Push $0
    Call ReadSettingsFrom
FunctionEnd

; Reads the settings file given on the stack ("" for none) into the Orig
; variables and the page's values; it becomes $IniSource.
Function ReadSettingsFrom
    Exch $0
    StrCpy $IniSource $0
    StrCpy $OrigServidor ""
    StrCpy $OrigBanco ""
    StrCpy $OrigFilial ""
    StrCpy $OrigSenha ""
    StrCpy $OrigDiario ""
    StrCpy $OrigTls ""
    StrCpy $OrigCa ""
    ${If} $0 != ""
        ReadINIStr $OrigServidor "$0" "ip" "local"
        ReadINIStr $OrigBanco "$0" "ip" "database"
        ReadINIStr $OrigFilial "$0" "FilialMatriz" "CodLogica"
        ReadINIStr $OrigSenha "$0" "ip" "senha"
        ReadINIStr $OrigDiario "$0" "diario" "pasta"
        ReadINIStr $OrigTls "$0" "seguranca" "tls"
        ReadINIStr $OrigCa "$0" "seguranca" "ca"
    ${EndIf}
    StrCpy $Servidor $OrigServidor
    StrCpy $Banco $OrigBanco
    StrCpy $Filial $OrigFilial
    StrCpy $Diario $OrigDiario
    StrCpy $Tls $OrigTls
    StrCpy $Ca $OrigCa
    StrCpy $KeepSenha $OrigSenha
    Pop $0
FunctionEnd

; Whether the values differ from those of $IniSource: "1" or "" on the stack.
Function SettingsChanged
    ${If} $IniSource == ""
    ${OrIf} $Senha != ""
    ${OrIf} $Servidor S!= $OrigServidor
    ${OrIf} $Banco S!= $OrigBanco
    ${OrIf} $Filial S!= $OrigFilial
    ${OrIf} $Diario S!= $OrigDiario
    ${OrIf} $Tls S!= $OrigTls
    ${OrIf} $Ca S!= $OrigCa
        Push 1
    ${Else}
        Push ""
    ${EndIf}
FunctionEnd

; The settings as they stand, unchanged: the folder's own file stays, any
; other is copied byte for byte.
Function TakeSettingsAsTheyAre
    ${If} $IniSource == "$INSTDIR\${INI}"
        StrCpy $IniAction keep
    ${Else}
        StrCpy $IniAction copy
    ${EndIf}
FunctionEnd

; A folder holding another program's files is refused, and the default
; folder is put in its place.
Function DirectoryLeave
    Push $INSTDIR
    Call CheckFolder
    Pop $0
    ${If} $0 != ""
        ${LOG} "Pasta recusada: $INSTDIR"
        MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
        ${If} $INSTDIR != "$PROGRAMFILES64\acerto"
            FindWindow $1 "#32770" "" $HWNDPARENT
            GetDlgItem $1 $1 1019
            SendMessage $1 ${WM_SETTEXT} 0 "STR:$PROGRAMFILES64\acerto"
        ${EndIf}
        Abort
    ${EndIf}
    ${If} $IniFrom != $INSTDIR
        Call ReadExistingSettings
    ${EndIf}
FunctionEnd

Function SettingsSourceText
    ${If} $IniSource == ""
        StrCpy $0 "Estes valores são gravados no arquivo ${INI}, na pasta do acerto. Sem senha, o acerto usa a senha padrão da instalação."
    ${Else}
        StrCpy $0 "Valores lidos de $IniSource. Deixe a senha em branco para manter a senha gravada."
    ${EndIf}
FunctionEnd

Function SettingsPage
    !insertmacro MUI_HEADER_TEXT "Configurações" "Conexão com o banco de dados do sistema de vendas."
    nsDialogs::Create 1018
    Pop $Dialog
    ${If} $Dialog == error
        Abort
    ${EndIf}
    Call SettingsSourceText
    ${NSD_CreateLabel} 0 0 100% 20u "$0"
    Pop $HOrigem
    ${NSD_CreateLabel} 0 26u 35% 12u "&Servidor (nome ou IP):"
    Pop $0
    ${NSD_CreateText} 36% 24u 64% 12u $Servidor
    Pop $HServidor
    ${NSD_CreateLabel} 0 44u 35% 12u "&Banco de dados:"
    Pop $0
    ${NSD_CreateText} 36% 42u 64% 12u $Banco
    Pop $HBanco
    ${NSD_CreateLabel} 0 62u 35% 12u "Código da &filial:"
    Pop $0
    ${NSD_CreateNumber} 36% 60u 30% 12u $Filial
    Pop $HFilial
    ${NSD_CreateLabel} 0 80u 35% 12u "S&enha do banco:"
    Pop $0
    ${NSD_CreatePassword} 36% 78u 64% 12u ""
    Pop $HSenha
    ${NSD_CreateLabel} 0 98u 35% 12u "&Confirme a senha:"
    Pop $0
    ${NSD_CreatePassword} 36% 96u 64% 12u ""
    Pop $HSenha2
    ${NSD_CreateLabel} 0 118u 72% 20u "O servidor MySQL/MariaDB é acessado na porta 3306 com o usuário root. Deixe o servidor em branco para este computador."
    Pop $0
    ${NSD_CreateButton} 74% 118u 26% 14u "C&opiar de…"
    Pop $0
    ${NSD_OnClick} $0 CopyFromClick
    ${NSD_SetFocus} $HServidor
    nsDialogs::Show
FunctionEnd

; "Copiar de…": the values of another settings file, the sales system's
; for one; unchanged, it is copied byte for byte.
Function CopyFromClick
    Pop $0
    nsDialogs::SelectFileDialog open "${INI}" "Configurações (${INI})|${INI}|Arquivos INI (*.ini)|*.ini|Todos os arquivos (*.*)|*.*"
    Pop $0
    ${If} $0 == ""
    ${OrIf} $0 == error
        Return
    ${EndIf}
    ${LOG} "Configurações lidas de $0."
    Push $0
    Call ReadSettingsFrom
    ${NSD_SetText} $HServidor $Servidor
    ${NSD_SetText} $HBanco $Banco
    ${NSD_SetText} $HFilial $Filial
    ${NSD_SetText} $HSenha ""
    ${NSD_SetText} $HSenha2 ""
    Call SettingsSourceText
    ${NSD_SetText} $HOrigem "$0"
FunctionEnd

; Unchanged values keep or copy the file they came from; otherwise
; acerto-senha.exe checks and writes them. Leaves "" or the reason.
Function DecideSettings
    Call SettingsChanged
    Pop $0
    ${If} $0 == ""
    ${AndIf} $KeepSenha S== $OrigSenha
        Call TakeSettingsAsTheyAre
        Push ""
        Return
    ${EndIf}
    Call MakeSettings
    Pop $0
    StrCpy $Senha ""
    ${If} $0 == ""
        StrCpy $IniAction write
        ; A typed password is now in the written file, scrambled.
        ReadINIStr $KeepSenha "$PLUGINSDIR\${INI}" "ip" "senha"
    ${EndIf}
    Push $0
FunctionEnd

Function SettingsLeave
    ${NSD_GetText} $HServidor $Servidor
    ${NSD_GetText} $HBanco $Banco
    ${NSD_GetText} $HFilial $Filial
    ${NSD_GetText} $HSenha $Senha
    ${NSD_GetText} $HSenha2 $Senha2
    StrCmpS $Senha $Senha2 same
    StrCpy $Senha ""
    StrCpy $Senha2 ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "As duas senhas digitadas não são iguais. Digite a senha novamente."
    ${NSD_SetText} $HSenha ""
    ${NSD_SetText} $HSenha2 ""
    ${NSD_SetFocus} $HSenha
    Abort
same:
    StrCpy $Senha2 ""
    Call DecideSettings
    Pop $0
    ${If} $0 != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
        Abort
    ${EndIf}
FunctionEnd

; ---------------------------------------------------------------- options
Function OptionsPage
    !insertmacro MUI_HEADER_TEXT "Diário e conexão segura" "Opcionais: em branco, nada é gravado no ${INI}."
    nsDialogs::Create 1018
    Pop $Dialog
    ${If} $Dialog == error
        Abort
    ${EndIf}
    ${NSD_CreateLabel} 0 0 100% 20u "Pasta onde o acerto guarda o diário das quantidades gravadas (chave pasta da seção [diario])."
    Pop $0
    ${NSD_CreateLabel} 0 26u 35% 12u "&Pasta do diário:"
    Pop $0
    ${NSD_CreateText} 36% 24u 44% 12u $Diario
    Pop $HDiario
    ${NSD_CreateButton} 82% 23u 18% 14u "P&rocurar…"
    Pop $0
    ${NSD_OnClick} $0 DiarioBrowse
    ${NSD_CreateCheckbox} 0 50u 100% 12u "E&xigir conexão segura (TLS) com o servidor do banco"
    Pop $HTls
    ${If} $Tls == "exigir"
        ${NSD_Check} $HTls
    ${EndIf}
    ${NSD_CreateLabel} 0 72u 35% 12u "Certificado da &autoridade (CA):"
    Pop $0
    ${NSD_CreateText} 36% 70u 44% 12u $Ca
    Pop $HCa
    ${NSD_CreateButton} 82% 69u 18% 14u "Pro&curar…"
    Pop $0
    ${NSD_OnClick} $0 CaBrowse
    ${NSD_CreateLabel} 0 92u 100% 30u "Com a conexão segura exigida, o acerto só se conecta se o servidor aceitar TLS (seção [seguranca], chave tls=exigir). O arquivo da autoridade certificadora (chave ca) confere o certificado do servidor."
    Pop $0
    ${NSD_SetFocus} $HDiario
    nsDialogs::Show
FunctionEnd

Function DiarioBrowse
    Pop $0
    ${NSD_GetText} $HDiario $0
    nsDialogs::SelectFolderDialog "Pasta do diário do acerto" "$0"
    Pop $0
    ${If} $0 != error
        ${NSD_SetText} $HDiario $0
    ${EndIf}
FunctionEnd

Function CaBrowse
    Pop $0
    ${NSD_GetText} $HCa $0
    nsDialogs::SelectFileDialog open "$0" "Certificados (*.pem;*.crt)|*.pem;*.crt|Todos os arquivos (*.*)|*.*"
    Pop $0
    ${If} $0 != ""
    ${AndIf} $0 != error
        ${NSD_SetText} $HCa $0
    ${EndIf}
FunctionEnd

Function OptionsLeave
    ${NSD_GetText} $HDiario $Diario
    ${NSD_GetText} $HCa $Ca
    ${NSD_GetState} $HTls $0
    ${If} $0 == ${BST_CHECKED}
        StrCpy $Tls "exigir"
    ${ElseIf} $Tls == "exigir"
        StrCpy $Tls ""
    ${EndIf}
    Call DecideSettings
    Pop $0
    ${If} $0 != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
        Abort
    ${EndIf}
FunctionEnd
