#pragma once
#include <string>
#include <string_view>

// The text of a settings file as Windows' private-profile reader sees it:
// UTF-8, UTF-16 LE or UTF-16 BE by their byte-order marks (skipped),
// Windows-1252 without one.
std::u16string decodeIniText(std::string_view bytes);

// UTF-8 decoded as Windows' MultiByteToWideChar does: each malformed sequence
// becomes one U+FFFD, after taking in the continuation bytes that still fit
// the lead byte.
std::u16string decodeUtf8AsWindows(std::string_view bytes);
