// Finding test files below a directory.
#ifndef VORL_DRIVER_COLLECT_H
#define VORL_DRIVER_COLLECT_H

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

// True when `entry`, with symbolic links followed, is a regular file, or does
// not exist at all (a dangling link), and the extension of its name equals
// `extension` byte for byte. A name that starts with a full stop and holds no
// other one, such as ".vorlcfg", is all extension. Directories, pipes,
// sockets and devices are never taken: opening a pipe would block the run.
// `ec` is set when the kind of the entry cannot be told for a reason other
// than its absence; the result is then false.
bool has_extension(const boost::filesystem::path& entry, const std::string& extension,
                   boost::system::error_code& ec);

// Every file below `directory` (as typed) that has_extension accepts, in a
// depth-first, pre-order walk: the entries of one directory in the order the
// system lists them, a subdirectory's files right after the subdirectory's
// own place. Symbolic links to directories are not entered. A directory that
// cannot be listed or an entry whose kind cannot be told writes "WARNING: an
// error occurred while listing directory <directory>" and the walk goes on
// past it, without that subtree.
std::vector<std::string> collect_test_files(const std::string& directory,
                                            const std::string& extension);

#endif
