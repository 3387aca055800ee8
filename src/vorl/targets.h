// Turning the command line's targets into the list of files to scan.
#ifndef VORL_VORL_TARGETS_H
#define VORL_VORL_TARGETS_H

#include <cstdint>
#include <string>
#include <vector>

// What a file holds, as far as its name and first bytes tell.
enum class TargetKind {
  kUnknown,  // not looked at yet (a target named on the command line)
  kGraph,    // a .vorlcfg test graph
  kBinary,   // starts like an ELF or PE file
  kError,    // could not be listed; `error` says why
};

struct Target {
  std::string path;  // as given, or the directory as given joined with the names below it
  TargetKind kind = TargetKind::kUnknown;
  std::string error;
};

// ".vorlcfg" at the end of the name (name fixed by the file-format contract).
bool has_graph_extension(const std::string& path);

// True when the first bytes are those of an ELF ("\x7f" "ELF") or PE ("MZ")
// file.
bool has_binary_magic(const unsigned char* bytes, std::size_t size);

// Kind of the file at `path` by its extension, then its first bytes;
// kUnknown when it is neither or cannot be read.
TargetKind kind_of_file(const std::string& path);

// Opens `path` for reading only when it is a regular file, without waiting
// on a named pipe or a device; null with errno set (EINVAL for a file that is
// not regular).
std::FILE* open_regular_file(const std::string& path);

// Adds the targets `path` stands for: a directory becomes every graph and
// binary below it, depth first, each directory's entries in byte-wise name
// order, symbolic links to directories not entered; anything else is one
// target whose kind is told when it is scanned. A directory that cannot be
// listed becomes a kError target and the walk goes on.
void expand_target(const std::string& path, std::vector<Target>* out);

// The lines of a scan list (a file, or standard input for "-"), without
// empty lines and without a carriage return before the line feed. False
// with a reason when it cannot be read.
bool read_scan_list(const std::string& path, std::vector<std::string>* lines, std::string* error);

#endif
