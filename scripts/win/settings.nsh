; The settings page of the setup program (included by acerto.nsi).

Function DirectoryLeave
    ${If} $IniFrom != $INSTDIR
        Call ReadExistingSettings
    ${EndIf}
FunctionEnd

Function SettingsPage
    !insertmacro MUI_HEADER_TEXT "Configurações" "Conexão com o banco de dados do sistema de vendas."
    nsDialogs::Create 1018
    Pop $Dialog
    ${If} $Dialog == error
        Abort
    ${EndIf}
    ${If} $OrigBanco != ""
    ${OrIf} $OrigFilial != ""
        ${NSD_CreateLabel} 0 0 100% 20u "Valores lidos do ${INI} já existente. Deixe a senha em branco para manter a senha gravada."
    ${Else}
        ${NSD_CreateLabel} 0 0 100% 20u "Estes valores são gravados no arquivo ${INI}, na pasta do acerto. Sem senha, o acerto usa a senha padrão da instalação."
    ${EndIf}
    Pop $0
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
    ${NSD_CreateLabel} 0 118u 100% 20u "O servidor MySQL/MariaDB é acessado na porta 3306 com o usuário root. Deixe o servidor em branco para este computador."
    Pop $0
    ${NSD_SetFocus} $HServidor
    nsDialogs::Show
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
    ${If} ${FileExists} "$INSTDIR\${INI}"
    ${AndIf} $Senha == ""
    ${AndIf} $Servidor S== $OrigServidor
    ${AndIf} $Banco S== $OrigBanco
    ${AndIf} $Filial S== $OrigFilial
        StrCpy $IniAction keep
        Return
    ${EndIf}
    Call MakeSettings
    Pop $0
    StrCpy $Senha ""
    ${If} $0 != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
        Abort
    ${EndIf}
    StrCpy $IniAction write
FunctionEnd
