// vorl-cfg: writes the instruction-level control-flow graph of x86 and
// x86-64 ELF and PE binaries as test graphs for vorl-match.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "cfg/convert.h"
#include "base/diag.h"
#include "base/memory.h"

namespace {

namespace fs = std::filesystem;

// Written by hand beside the option string, kLong and the switch in main, so a new option has to
// be added here as well. The exit statuses in the last line are the values main returns.
const char kUsage[] =
    "Usage: vorl-cfg [options] BINARY...\n"
    "Writes the instruction-level control-flow graph of each x86 or x86-64 ELF or PE\n"
    "binary as the test graph NAME.vorlcfg for vorl-match.\n"
    "Options are :\n"
    "        -h or --help              : print this message\n"
    "        -v or --verbose           : print a line for every graph written\n"
    "        -q or --quiet             : print errors only\n"
    "        -r or --recursive         : convert the ELF and PE files found under directory arguments\n"
    "        -o DIR or --output DIR    : write the graphs into DIR (default: the current directory);\n"
    "                                    -o - writes the graph of a single binary to standard output\n"
    "        -c or --call-edges        : give every direct call a child 2 edge into its callee\n"
    "        --plain                   : plain instruction texts, no function names (as older graphs)\n"
    "        --graphviz                : every attribute value quoted, so that Graphviz's dot reads the\n"
    "                                    graph too (vorl-match reads the same graph)\n"
    "Exit status: 0 when every binary was converted, 1 when one was not, 2 for a bad command line.\n";

// Filled by the option loop in main. The graph member goes to convert_binary unchanged for every
// binary.
struct Options {
  bool verbose = false;
  bool quiet = false;
  bool recursive = false;
  // The exact text "-" selects standard output, so a directory of that name has to be given as
  // "./-".
  std::string output_dir = ".";
  GraphOptions graph;
};

// Serves for warnings too: those callers put "warning: " at the front of the reason.
void error_line(const std::string& subject, const std::string& reason) {
  diag_line("vorl-cfg: " + subject + ": " + reason);
}

// Returns the exit status for a bad command line, so that main can report and leave in one return
// statement.
int usage_error(const std::string& message) {
  diag_line("vorl-cfg: " + message);
  diag_line("Try 'vorl-cfg -h' for the options.");
  return 2;
}

// The binaries found under a directory, in name order; symbolic links to
// directories are not followed, so the walk ends.
bool collect_binaries(const std::string& dir, std::vector<std::string>* out) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
  std::vector<std::string> found;
  bool ok = true;
  // Both the constructor and increment report through ec, so an unreadable directory ends the walk
  // instead of throwing. Binaries found before the failure are still sorted and handed back, along
  // with a false result.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    // A file whose kind cannot be determined counts as not regular and is skipped without a
    // message.
    if (!it->is_regular_file(kind_ec)) continue;
    std::string path = it->path().string();
    if (looks_like_binary(path)) found.push_back(path);
  }
  if (ec) {
    error_line(dir, "cannot read the directory: " + ec.message());
    ok = false;
  }
  // Directory iteration has no defined order; sorting makes the output the same from run to run.
  // Only this directory's files are sorted, so the order of the arguments is kept.
  std::sort(found.begin(), found.end());
  out->insert(out->end(), found.begin(), found.end());
  return ok;
}

// The spelling of the option getopt_long stopped at, for messages.
std::string option_text(char** argv, int index, int short_option) {
  // When an argument is missing, getopt_long has already stepped past the option, which leaves it
  // at index - 1. A long option is returned as typed up to any '='; a short one is rebuilt from
  // its letter, so "-vo" at the end of the line gives "-o".
  std::string arg = index > 0 ? argv[index - 1] : "";
  if (arg.compare(0, 2, "--") == 0) return arg.substr(0, arg.find('='));
  return std::string("-") + static_cast<char>(short_option);
}

}  // namespace

int main(int argc, char** argv) {
  install_fatal_new_handler();
  return_large_blocks_when_freed();
  Options opt;
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},      {"verbose", no_argument, nullptr, 'v'},
      {"quiet", no_argument, nullptr, 'q'},     {"recursive", no_argument, nullptr, 'r'},
      {"output", required_argument, nullptr, 'o'}, {"call-edges", no_argument, nullptr, 'c'},
      {"plain", no_argument, nullptr, 'P'},     {"graphviz", no_argument, nullptr, 'G'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // the messages are ours
  while (true) {
    optopt = 0;
    int c = getopt_long(argc, argv, ":hvqrco:", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        out_text(kUsage);
        return 0;
      case 'v': opt.verbose = true; break;
      case 'q': opt.quiet = true; break;
      case 'r': opt.recursive = true; break;
      case 'c': opt.graph.callee_edges = true; break;
      case 'P': opt.graph.symbols = false; break;
      case 'G': opt.graph.graphviz = true; break;
      case 'o': opt.output_dir = optarg; break;
      case ':':
        return usage_error(option_text(argv, optind, optopt) +
                           " needs a directory (or - for standard output)");
      default: {
        std::string arg = optind > 0 ? argv[optind - 1] : "";
        if (arg.compare(0, 2, "--") == 0 && optopt != 0) {
          return usage_error(arg.substr(0, arg.find('=')) + " takes no value");
        }
        if (arg.compare(0, 2, "--") == 0) return usage_error("unknown option " + arg);
        return usage_error("unknown option -" + std::string(1, static_cast<char>(optopt)));
      }
    }
  }
  std::vector<std::string> inputs(argv + optind, argv + argc);
  if (inputs.empty()) return usage_error("no binary given");
  if (opt.quiet) opt.verbose = false;

  // The work in argument order: a binary to convert, or a directory
  // argument that fails without -r.
  struct Job {
    std::string path;
    std::string error;
  };
  int status = 0;
  std::vector<Job> jobs;
  size_t nbinaries = 0;
  for (const std::string& in : inputs) {
    std::error_code ec;
    if (!fs::is_directory(in, ec)) {
      jobs.push_back(Job{in, ""});
      ++nbinaries;
    } else if (!opt.recursive) {
      jobs.push_back(Job{in, "is a directory (-r converts the binaries in it)"});
    } else {
      std::vector<std::string> found;
      if (!collect_binaries(in, &found)) status = 1;
      if (found.empty() && !opt.quiet) error_line(in, "warning: no ELF or PE file found");
      for (const std::string& f : found) jobs.push_back(Job{f, ""});
      nbinaries += found.size();
    }
  }
  bool to_stdout = opt.output_dir == "-";
  if (to_stdout && nbinaries > 1) {
    return usage_error("-o - writes one graph, but " + std::to_string(nbinaries) +
                       " binaries were given");
  }

  std::map<std::string, std::string> written;  // output path -> binary
  for (const Job& job : jobs) {
    const std::string& bin = job.path;
    if (!job.error.empty()) {
      error_line(bin, job.error);
      status = 1;
      continue;
    }
    std::string out_path = "-";
    if (!to_stdout) {
      std::string dir = opt.output_dir;
      if (!dir.empty() && dir.back() != '/') dir += '/';
      out_path = (dir == "./" ? "" : dir) + base_name(bin) + ".vorlcfg";
      auto seen = written.find(out_path);
      if (seen != written.end()) {
        error_line(bin, "not converted: " + out_path + " already holds the graph of " + seen->second);
        status = 1;
        continue;
      }
    }
    GraphCounts counts;
    std::string error;
    std::vector<std::string> warnings;
    bool converted = convert_binary(bin, out_path, opt.graph, &counts, &warnings, &error);
    if (!opt.quiet) {
      for (const std::string& w : warnings) error_line(bin, "warning: " + w);
    }
    if (!converted) {
      error_line(bin, error);
      status = 1;
      continue;
    }
    if (!to_stdout) written[out_path] = bin;
    if (opt.verbose) {
      std::string line = bin + ": " + std::to_string(counts.nodes) + " instructions, " +
                         std::to_string(counts.edges) + " edges -> " +
                         (to_stdout ? "standard output" : out_path) + "\n";
      if (to_stdout) diag_text(line); else out_text(line);
    }
  }
  return status;
}
