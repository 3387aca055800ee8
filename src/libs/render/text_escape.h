// Escaping of instruction and pattern texts for the places they are shown.
//
// Texts come from graph files and binaries and may hold any bytes. Every
// function here first makes the text valid UTF-8 without control
// characters (each offending byte becomes the four characters "\xNN"), so
// Graphviz never meets an encoding error and a browser never sees a broken
// document, then applies the markup's own escapes. Pure functions.
#ifndef VORL_RENDER_TEXT_ESCAPE_H
#define VORL_RENDER_TEXT_ESCAPE_H

#include <cstdint>
#include <string>
#include <string_view>

// Valid UTF-8, control characters and invalid bytes spelled "\xNN".
std::string printable_utf8(std::string_view text);

// For the text of an HTML-like Graphviz label (between <TD> and </TD>): the
// printable form with & < > " escaped as entities.
std::string dot_html_text(std::string_view text);

// For a double-quoted DOT string that Graphviz also reads for escapes such
// as \n or \N: the printable form with \ and " backslashed.
std::string dot_quoted(std::string_view text);

// For HTML element content and double-quoted attribute values: the
// printable form with & < > " ' escaped.
std::string html_text(std::string_view text);

// "0x" and lower-case hexadecimal digits.
std::string hex_address(uint64_t value);

#endif
