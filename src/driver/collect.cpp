#include "driver/collect.h"

#include <boost/filesystem/operations.hpp>

#include "base/diag.h"

namespace fs = boost::filesystem;

namespace {

// The extension of a file name: from its last full stop to its end, empty
// for "." and "..". Computed here rather than by the library so that a
// leading full stop counts whatever the library's version.
std::string name_extension(const std::string& name) {
  if (name == "." || name == "..") return std::string();
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  return name.substr(dot);
}

struct Walk {
  std::string top;
  std::string extension;
  std::vector<std::string> found;

  void warn() const { diag_line("WARNING: an error occurred while listing directory " + top); }

  // Lists `dir` whole before looking at its entries, so that a deep tree
  // holds only one directory open at a time.
  void visit(const fs::path& dir) {
    std::vector<fs::path> entries;
    bool listing_failed = false;
    {
      boost::system::error_code ec;
      fs::directory_iterator it(dir, ec);
      if (ec) {
        warn();
        return;
      }
      const fs::directory_iterator end;
      while (it != end) {
        entries.push_back(it->path());
        it.increment(ec);
        if (ec) {
          listing_failed = true;
          break;
        }
      }
    }
    for (const fs::path& entry : entries) visit_entry(entry);
    if (listing_failed) warn();
  }

  void visit_entry(const fs::path& entry) {
    boost::system::error_code ec;
    if (has_extension(entry, extension, ec)) found.push_back(entry.string());
    if (ec) {
      warn();
      return;
    }
    fs::file_status own = fs::symlink_status(entry, ec);
    if (own.type() == fs::file_not_found) return;  // gone since the listing
    if (ec) {
      warn();
      return;
    }
    if (own.type() == fs::directory_file) visit(entry);
  }
};

}  // namespace

bool has_extension(const fs::path& entry, const std::string& extension,
                   boost::system::error_code& ec) {
  fs::file_status st = fs::status(entry, ec);
  // The library reports absence through `ec` too; absence is no error here.
  if (st.type() == fs::file_not_found) ec.clear();
  if (ec) return false;
  if (st.type() != fs::regular_file && st.type() != fs::file_not_found) return false;
  return name_extension(entry.filename().string()) == extension;
}

std::vector<std::string> collect_test_files(const std::string& directory,
                                            const std::string& extension) {
  Walk walk{directory, extension, {}};
  walk.visit(fs::path(directory));
  return std::move(walk.found);
}
