// The pieces of JSON text the machine-readable formats are written from.
//
// Strings are written as UTF-8; bytes that do not form valid UTF-8 (paths and
// instruction texts are bytes, not text) become U+FFFD, so every output parses.
#ifndef VORL_RESULTS_JSON_TEXT_H
#define VORL_RESULTS_JSON_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

// Appends `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

// Appends a JSON number with at most `decimals` digits after the point and
// no exponent ("0.125", "3").
// True when `text` is valid UTF-8 (append_json_string then writes it
// exactly).
bool is_valid_utf8(std::string_view text);

void append_json_fixed(std::string& out, double value, int decimals);

// Reads the JSON string that starts at `text[*pos]` (at its opening quote)
// into `out` and moves `*pos` past the closing quote. False when the text is
// not a complete, well-formed string.
bool read_json_string(std::string_view text, std::size_t* pos, std::string* out);

#endif
