#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// What the Windows setup program asks of the technician, checked by the
// program's own rules and turned into the settings file the program reads.
struct SetupSettings {
    QString servidor;
    QString banco;
    QString filial;
    // In clear; when empty, the scrambled text already in the file (or none:
    // then the installation's fallback password is used) is kept as it is.
    QString senha;
    QByteArray senhaGuardada;
    // Optional; each one is left out of the file when empty.
    QString diario; // [diario] pasta
    QString tls;    // [seguranca] tls: empty or "exigir"
    QString ca;     // [seguranca] ca
};

// The setup program hands the values over in a file rather than on a command
// line, so the password shows in no process list: UTF-16LE with a byte-order
// mark (or UTF-8 without one), one value a line, in the order servidor, banco,
// filial, senha, then optionally the scrambled senha to keep, the journal
// folder, the TLS demand and the CA file. Blanks around every value but the
// password are dropped, as the settings reader would drop them.
// Nothing when the lines are fewer than four or more than eight.
std::optional<SetupSettings> parseSetupRequest(const QByteArray& bytes);

// Why the values cannot be written, in the words the program itself would use
// when it meets them; an empty text when they can.
QString setupProblem(const SetupSettings& settings);

// The settings file for `settings` (which setupProblem accepts): sections and
// keys as the program reads them, Windows-1252, CR LF line ends, the password
// scrambled with `key`.
QByteArray setupIniContent(const SetupSettings& settings, const QByteArray& key);

// acerto-senha --ini REQUEST OUTPUT [MESSAGE]: reads and then wipes and
// removes REQUEST; writes OUTPUT and returns 0, or returns 2 with the reason
// on standard error and, when given, in MESSAGE (UTF-16LE with a byte-order
// mark, which the setup program reads as it is); 1 when a file fails.
int runSetupIni(int argc, char** argv);
