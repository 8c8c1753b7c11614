#pragma once
#include <QByteArray>
#include <QString>

// The client library reads a server name holding ';' or "://" as connection
// options or a plugin to load, so only a plain host name, an IPv4 address or
// an IPv6 address may reach it:
// - a host name: labels of letters, digits, '-' and '_' separated by '.',
//   none empty or longer than 63, none beginning or ending with '-', the last
//   not all digits; at most 253 characters, one final '.' allowed;
// - an IPv4 address: four decimal numbers 0..255 without leading zeros (a
//   leading zero would be read as octal, another address);
// - an IPv6 address in any of its text forms, with an optional zone after '%'.
bool isValidHost(const QByteArray& text);

QString hostRefusalMessage();
