// The hash by which the graph's tables place texts: a polynomial over the
// text's bytes modulo 2^61 - 1 at a point chosen at random once per process.
// Files are written by strangers: with a hash anyone can compute, a file
// could name thousands of nodes that land on one place and make reading
// quadratic. For any two different texts this one agrees with probability
// below length / 2^61 whatever the texts, and the point is never shown.
// Where texts land never changes what is read or printed.
#ifndef VORL_DOTPARSER_KEYED_HASH_H
#define VORL_DOTPARSER_KEYED_HASH_H

#include <cstdint>
#include <string_view>

// The hash of `text`, leaving out every '"' byte when `skip_quotes` is set
// (identifiers, which name the same node with or without their quotes).
uint64_t keyed_hash(std::string_view text, bool skip_quotes);

#endif
