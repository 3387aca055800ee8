// The show subcommand's command line: options, operands, statuses and the
// files it writes.
#include <gtest/gtest.h>

#include "support.h"

namespace {

const std::string kData = VORL_TEST_DATA;
const std::string kTool = VORL_SHOW_TOOL;

// Takes the arguments by value because the program's path is inserted in front of them.
RunResult show(std::vector<std::string> args) {
  args.insert(args.begin(), kTool);
  return run_program(args);
}

// One run of the command. The two texts are searched for as parts of the streams, so a case need
// not repeat a whole message.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err_has;  // part of standard error
  std::string out_has;  // part of standard output
};

// The statuses follow one rule: 2 for a command line that cannot be understood, 1 for a
// well-formed one whose work fails, 0 for success.
TEST(ShowCommand, Table) {
  const std::string g = kData + "/frob.vorlcfg", p = kData + "/xor_loop.vorlp";
  // The addresses fit the fixture: 0x1135 lies inside the instruction at 0x1134, 0x112e is an
  // instruction outside the match, and 4404 is 0x1134 in decimal, so both notations are accepted.
  const CliCase cases[] = {
      {"help", {"--help"}, 0, "", "Usage: vorl show"},
      {"short help", {"-h"}, 0, "", "Exit status:"},
      {"version", {"--version"}, 0, "", "vorl "},
      {"unknown long option", {"--frobnicate", g, "0x1134"}, 2, "unknown option --frobnicate", ""},
      {"unknown short option", {"-z", g, "0x1134"}, 2, "unknown option -z", ""},
      {"missing value", {g, "0x1134", "-f"}, 2, "option -f needs a value", ""},
      {"bad format", {"--format=jpeg", g, "0x1134"}, 2, "unknown format 'jpeg'", ""},
      {"bad address", {g, "12zz"}, 2, "bad address '12zz'", ""},
      {"no operands", {}, 2, "expected TARGET ADDRESS or PATTERN.vorlp", ""},
      {"three operands", {g, "0x1134", "x"}, 2, "expected TARGET ADDRESS", ""},
      {"bad count", {"-n", "0", g, "0x1134"}, 2, "bad instruction count '0'", ""},
      {"no instruction there", {"-fdot", g, "0x1135"}, 1, "no instruction at 0x1135", ""},
      {"missing target", {g + ".missing", "0x1"}, 1, "cannot open", ""},
      {"missing graph", {p + "x", "0x1"}, 1, "cannot open", ""},
      {"a directory", {kData, "0x1"}, 1, "is a directory", ""},
      {"no match holds the address", {"-fdot", "-p", p, g, "0x112e"}, 1,
       "no match of the given patterns holds 0x112e", ""},
      {"the address alone, options after operands", {g, "0x112e", "-f", "dot"}, 0, "", "<B>address</B>"},
      {"the match, combined short options and --opt=value", {"-fdot", "--patterns=" + p, g, "4404"}, 0, "",
       "branch (xor_loop)"},
      {"patterns of a directory", {"-fdot", "-p", kData, g, "0x113e"}, 0, "", "branch (xor_loop)"},
      {"function from the node's offset", {"-fdot", g, "0x1137"}, 0, "", "instruction in frob"},
      {"explicit function start", {"-fdot", "-F", "0x1120", g, "0x1137"}, 0, "", "0x1120"},
      {"svg by default", {g, "0x1137"}, 0, "", "<svg"},
      {"pattern", {"-f", "dot", p}, 0, "", "getid: xor"},
      {"pattern by name", {"-f", "dot", "-N", "nope", p}, 1, "holds no pattern graph named nope", ""},
      {"pattern with -p", {"-p", p, p}, 2, "-p needs a TARGET and an ADDRESS", ""},
  };
  for (const CliCase& c : cases) {
    // Names the case in each failure message; the checks do not stop the loop, so the remaining
    // cases still run.
    SCOPED_TRACE(c.name);
    RunResult r = show(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    // Only the first 2000 characters go into the failure message, as a picture can be long.
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out.substr(0, 2000);
    // Usage errors also have to point to the help.
    if (c.status == 2) {
      EXPECT_NE(r.err.find("Try 'vorl show --help'"), std::string::npos);
    }
  }
}

TEST(ShowCommand, WritesTheOutputFileInEachFormat) {
  TempDir dir;
  const std::string g = kData + "/frob.vorlcfg";
  const std::pair<const char*, std::string> formats[] = {
      {"svg", "<svg"}, {"png", "\x89PNG"}, {"dot", "digraph match {"}};
  for (const auto& f : formats) {
    std::string out = dir.path + "/pic." + f.first;
    // With -o the picture goes to the file, so standard output has to stay empty in each format,
    // the binary PNG included.
    RunResult r = show({"-p", kData + "/xor_loop.vorlp", "-f", f.first, "-o", out, g, "0x1134"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "") << "Graphviz said something";
    // A file that was not written reads as empty text and fails here.
    EXPECT_NE(read_file(out).find(f.second), std::string::npos) << f.first;
  }
  // The command line is valid and only the writing fails, hence status 1 and not 2.
  RunResult r = show({"-o", dir.path + "/no/such/dir/x.svg", g, "0x1134"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

TEST(ShowCommand, Binaries) {
  TempDir dir;
  // The literal is split after \x7f because the E that follows is a hex digit and would be taken
  // into the escape. The seven bytes start an ELF header and 64 zero bytes follow, so the file
  // looks like a binary but has no usable contents.
  write_file(dir.path + "/cut", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0'));
  RunResult r = show({dir.path + "/cut", "0x1000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not a valid binary"), std::string::npos) << r.err;

  // Only the part from here on needs a compiler; the damaged binary above is tested everywhere.
  if (!in_path("gcc")) GTEST_SKIP() << "needs gcc";
  write_file(dir.path + "/frob.c",
             "#include <stddef.h>\n"
             "void frob(char *p, size_t n) { for (size_t i = 0; i < n; ++i) p[i] ^= 42; }\n"
             "int main(int argc, char **argv) { frob(argv[0], (size_t)argc); return argv[0][0]; }\n");
  RunResult cc = run_program({"gcc", "-O1", "-fno-stack-protector", "-o", dir.path + "/frob", dir.path + "/frob.c"});
  ASSERT_EQ(cc.status, 0) << cc.err;
  // The xor's address, from the graph vorl-cfg writes of the same program.
  RunResult conv = run_program({VORL_CFG_TOOL, "-o", dir.path, dir.path + "/frob"});
  ASSERT_EQ(conv.status, 0) << conv.err;
  std::string text = read_file(dir.path + "/frob.vorlcfg");
  // The byte operand in memory tells the loop's xor from those that clear a register, such as xor
  // eax, eax.
  size_t at = text.find(", opcode=xor, arg1=\"byte ptr");
  ASSERT_NE(at, std::string::npos);
  // Goes back to the start of the node's line; without an earlier newline, npos + 1 wraps to 0,
  // the start of the text.
  size_t line = text.rfind('\n', at) + 1;
  // The line begins with the address in quotes, so the text between the first two quotes is taken.
  std::string address = text.substr(line + 1, text.find('"', line + 1) - line - 1);

  // Gives the command the binary itself, so it has to extract the graph before it can look for
  // matches.
  RunResult bin = show({"-fdot", "-p", kData + "/xor_loop.vorlp", dir.path + "/frob", address});
  EXPECT_EQ(bin.status, 0) << bin.err;
  EXPECT_NE(bin.out.find("xor_loop in frob"), std::string::npos) << bin.out;
  EXPECT_NE(bin.out.find("xor (xor_loop)"), std::string::npos);
  // The symbols give the function start: its block is framed.
  EXPECT_NE(bin.out.find("b0 [id=\"m_b0\", label=<<TABLE BORDER=\"1\" CELLBORDER=\"0\" CELLSPACING=\"0\" "
                         "CELLPADDING=\"2\" COLOR="),
            std::string::npos);
  // The graph of the same binary draws the same blocks.
  RunResult graph = show({"-fdot", "-p", kData + "/xor_loop.vorlp", dir.path + "/frob.vorlcfg", address});
  EXPECT_EQ(graph.status, 0) << graph.err;
  // Compares from the first edge of b0 to the end of the text; what comes before, such as the
  // frame of the first block, may differ between the two runs. If b0 had no edge, substr would
  // throw and fail the test.
  auto edges = [](const std::string& dot) { return dot.substr(dot.find("  b0 -> ")); };
  EXPECT_EQ(edges(bin.out), edges(graph.out));
}

}  // namespace
