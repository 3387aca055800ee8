/* Decoding loops, hashes and ciphers as malware and packers write them in C.
   Every routine is its own function (not inlined, not cloned) so that a
   match can be placed in it by its symbol. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define ROUTINE __attribute__((noinline, noclone, used))

ROUTINE void xor_single(unsigned char *buf, size_t n, unsigned char key) {
  for (size_t i = 0; i < n; i++) buf[i] ^= key;
}

ROUTINE void xor_multi(unsigned char *buf, size_t n, const unsigned char *key, size_t klen) {
  for (size_t i = 0; i < n; i++) buf[i] ^= key[i % klen];
}

/* A NUL-terminated string decoded in place, the pointer stepped first. */
ROUTINE void xor_until_nul(char *s) {
  while (*s) *s++ ^= 0x5a;
}

ROUTINE void add_decode(unsigned char *buf, size_t n) {
  for (size_t i = 0; i < n; i++) buf[i] += 0x33;
}

ROUTINE void sub_decode(unsigned char *buf, size_t n, unsigned char k) {
  for (size_t i = 0; i < n; i++) buf[i] -= k;
}

ROUTINE void rol_decode(unsigned char *buf, size_t n) {
  for (size_t i = 0; i < n; i++) buf[i] = (unsigned char)((buf[i] << 3) | (buf[i] >> 5));
}

ROUTINE void rc4_ksa(unsigned char *S, const unsigned char *key, size_t klen) {
  for (int i = 0; i < 256; i++) S[i] = (unsigned char)i;
  unsigned j = 0;
  for (int i = 0; i < 256; i++) {
    j = (j + S[i] + key[i % klen]) & 0xff;
    unsigned char t = S[i];
    S[i] = S[j];
    S[j] = t;
  }
}

static inline uint32_t ror32(uint32_t v, int r) { return (v >> r) | (v << (32 - r)); }

/* The hash of shellcode that looks exports up by name. */
ROUTINE uint32_t ror13_hash(const char *name) {
  uint32_t h = 0;
  while (*name) h = ror32(h, 13) + (unsigned char)*name++;
  return h;
}

ROUTINE uint32_t rol5_xor_hash(const char *name) {
  uint32_t h = 0x1505;
  while (*name) h = ((h << 5) | (h >> 27)) ^ (unsigned char)*name++;
  return h;
}

ROUTINE uint32_t fnv1a32(const char *s) {
  uint32_t h = 0x811c9dc5u;
  while (*s) { h ^= (unsigned char)*s++; h *= 16777619u; }
  return h;
}

ROUTINE uint32_t fnv1_32(const char *s) {
  uint32_t h = 0x811c9dc5u;
  while (*s) { h *= 16777619u; h ^= (unsigned char)*s++; }
  return h;
}

ROUTINE uint64_t fnv1a64(const char *s) {
  uint64_t h = 0xcbf29ce484222325ull;
  while (*s) { h ^= (unsigned char)*s++; h *= 0x100000001b3ull; }
  return h;
}

ROUTINE uint32_t crc32_bitwise(const unsigned char *p, size_t n) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

static uint32_t crc_table[256];

ROUTINE void crc32_make_table(void) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    crc_table[i] = c;
  }
}

ROUTINE uint32_t crc32_table_update(const unsigned char *p, size_t n) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < n; i++) crc = crc_table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

ROUTINE void tea_encrypt(uint32_t v[2], const uint32_t k[4]) {
  uint32_t v0 = v[0], v1 = v[1], sum = 0;
  for (int i = 0; i < 32; i++) {
    sum += 0x9e3779b9u;
    v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
    v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
  }
  v[0] = v0; v[1] = v1;
}

ROUTINE void xtea_encrypt(uint32_t v[2], const uint32_t k[4]) {
  uint32_t v0 = v[0], v1 = v[1], sum = 0;
  for (int i = 0; i < 32; i++) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
    sum += 0x9e3779b9u;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
  }
  v[0] = v0; v[1] = v1;
}

/* Strings built on the stack so that they never stand in the data. */
ROUTINE size_t stack_string_bytes(void) {
  volatile char s[13];
  s[0] = 'k'; s[1] = 'e'; s[2] = 'r'; s[3] = 'n'; s[4] = 'e'; s[5] = 'l';
  s[6] = '3'; s[7] = '2'; s[8] = '.'; s[9] = 'd'; s[10] = 'l'; s[11] = 'l'; s[12] = 0;
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

ROUTINE size_t stack_string_words(void) {
  volatile uint32_t w[4];
  w[0] = 0x74726956; /* Virt */
  w[1] = 0x416c6175; /* ualA */
  w[2] = 0x636f6c6c; /* lloc */
  w[3] = 0;
  return strlen((const char *)w);
}

ROUTINE size_t string_length(const char *s) { return strlen(s); }

ROUTINE size_t stack_string_literal(void) {
  char s[] = "GetProcAddress";
  return string_length(s);
}

int main(int argc, char **argv) {
  unsigned char buf[64] = {1, 2, 3};
  unsigned char S[256];
  uint32_t v[2] = {1, 2}, k[4] = {3, 4, 5, 6};
  const char *name = argc > 1 ? argv[1] : "LoadLibraryA";
  char copy[32];
  strncpy(copy, name, sizeof copy - 1);
  copy[sizeof copy - 1] = 0;
  xor_single(buf, sizeof buf, (unsigned char)argc);
  xor_multi(buf, sizeof buf, (const unsigned char *)name, strlen(name) + 1);
  xor_until_nul(copy);
  add_decode(buf, sizeof buf);
  sub_decode(buf, sizeof buf, (unsigned char)argc);
  rol_decode(buf, sizeof buf);
  rc4_ksa(S, buf, 16);
  crc32_make_table();
  tea_encrypt(v, k);
  xtea_encrypt(v, k);
  uint32_t r = ror13_hash(name) ^ rol5_xor_hash(name) ^ fnv1a32(name) ^ fnv1_32(name) ^
               (uint32_t)fnv1a64(name) ^ crc32_bitwise(buf, sizeof buf) ^
               crc32_table_update(S, sizeof S) ^ v[0];
  r += (uint32_t)(stack_string_bytes() + stack_string_words() + stack_string_literal());
  return (int)(r & 0x7f) + copy[0];
}
