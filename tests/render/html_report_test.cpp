// The HTML report: its structure as text, then as a browser shows it
// (headless Chromium: no console message, one summary row per target, a
// screenshot with the highlighted rows of the first match's picture).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>

#include "render/graphviz.h"
#include "render/html_report.h"
#include "render/match_dot.h"
#include "render/picture_quota.h"
#include "render/report_from_results.h"
#include "Traversal/ParcoursNode.h"
#include "dotparser/reader.h"
#include "results/match_results.h"
#include "support.h"

namespace {

const std::string kData = VORL_TEST_DATA;

// Three targets: the loop fixture with its match and picture, a graph
// without matches, and one that could not be scanned (with markup in its
// name and reason).
struct Report {
  std::vector<ReportPattern> patterns;
  std::vector<ReportTarget> targets;
};

Report sample_report(int copies_of_match) {
  Report r;
  r.patterns.push_back({"xor_loop", "patterns/xor_loop.vorlp", "Byte-wise xor loop <decoder>", {"loop", "xor"}});
  r.patterns.push_back({"never", "patterns/never.vorlp", "", {}});
  Graph* g = read_graph_file(kData + "/frob.vorlcfg");
  GraphList* keep = nullptr;
  std::vector<MatchView> views = find_matches(*g, kData + "/xor_loop.vorlp", &keep);
  ReportTarget t;
  t.path = "bin/frob.vorlcfg";
  t.format = "vorlcfg";
  t.instructions = g->node_count;
  t.seconds = 0.25;
  for (int i = 0; i < copies_of_match; ++i) {
    for (const MatchView& v : views) {
      ReportMatch m;
      m.pattern = v.pattern;
      m.function = "frob";
      for (const auto& b : v.bound) {
        m.bound.push_back({b.first, b.second->info->has_address, b.second->info->address, b.second->info->inst,
                           "frob"});
      }
      MatchDotOptions o;
      o.function_name = "frob";
      o.id_prefix = "m" + std::to_string(i) + "_";
      GraphvizResult svg = draw_matches(*g, {v}, o);
      m.svg = svg.output;
      t.matches.push_back(std::move(m));
    }
  }
  t.counts["xor_loop"] = t.matches.size();
  t.counts["never"] = 0;
  r.targets.push_back(std::move(t));
  ReportTarget empty;
  empty.path = "bin/true.vorlcfg";
  empty.format = "vorlcfg";
  empty.instructions = 3862;
  empty.counts["xor_loop"] = 0;
  r.targets.push_back(empty);
  ReportTarget failed;
  failed.path = "bin/<script>alert(1)</script>.exe";
  failed.error = "truncated & unreadable <header>";
  r.targets.push_back(failed);
  free_graph_list(keep);
  free_graph(g);
  return r;
}

std::string write_report(const Report& r, const ReportOptions& o, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(write_html_report(f, r.patterns, r.targets, o));
  std::fclose(f);
  return read_file(path);
}

std::string section(const std::string& html, const std::string& open, const std::string& close) {
  size_t a = html.find(open);
  if (a == std::string::npos) return std::string();
  size_t b = html.find(close, a);
  return html.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

TEST(HtmlReport, SummaryPicturesAndLimits) {
  TempDir dir;
  ReportOptions o;
  o.pictures_per_pattern = 2;
  o.matches_per_target = 3;
  std::string html = write_report(sample_report(5), o, dir.path + "/r.html");
  std::string summary = section(html, "<table class=\"sortable\" id=\"summary-table\">", "</table>");
  EXPECT_EQ(count_of(section(summary, "<tbody>", "</tbody>"), "<tr>"), 3u);
  // Columns: six fixed ones, then the declared patterns.
  EXPECT_EQ(count_of(section(summary, "<thead>", "</thead>"), "</th>"), 8u);
  EXPECT_EQ(count_of(html, "<div class=\"match\""), 3u) << "three of five listed";
  EXPECT_NE(html.find("2 more matches of xor_loop not listed"), std::string::npos);
  EXPECT_EQ(count_of(html, "<svg"), 2u) << "two pictures per pattern";
  EXPECT_EQ(count_of(html, "<?xml"), 0u);
  EXPECT_NE(html.find("Byte-wise xor loop &lt;decoder&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_NE(html.find("bin/&lt;script&gt;alert(1)&lt;/script&gt;.exe"), std::string::npos);
  EXPECT_NE(html.find("truncated &amp; unreadable &lt;header&gt;"), std::string::npos);
  // Self-contained: nothing to fetch.
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("href=\"http"), std::string::npos);
  EXPECT_EQ(count_of(html, "<script>"), 1u);
  // The pattern table counts the targets with matches.
  std::string pt = section(html, "id=\"pattern-table\"", "</table>");
  EXPECT_NE(pt.find("<td class=\"mono\">xor_loop</td><td class=\"n\" data-v=\"1\">1</td>"
                    "<td class=\"n\" data-v=\"5\">5</td>"),
            std::string::npos);
}

TEST(HtmlReport, StreamingWriterSaysWhichPicturesAreWanted) {
  TempDir dir;
  std::FILE* f = std::fopen((dir.path + "/s.html").c_str(), "wb");
  ReportOptions o;
  o.pictures_per_pattern = 1;
  HtmlReportWriter w(f, o);
  w.begin({});
  EXPECT_TRUE(w.wants_picture("p"));
  ReportTarget t;
  t.path = "a";
  ReportMatch m;
  m.pattern = "p";
  m.svg = "<svg></svg>";
  t.matches.push_back(m);
  w.add_target(t);
  EXPECT_FALSE(w.wants_picture("p"));
  EXPECT_TRUE(w.wants_picture("q"));
  EXPECT_TRUE(w.finish());
  std::fclose(f);
}

// The scan's values make the report's entries; pictures drawn from them find
// the function start through the bound nodes' function places.
TEST(HtmlReport, EntriesAndPicturesFromScanResults) {
  Graph* g = read_graph_file(kData + "/frob.vorlcfg");
  ASSERT_NE(g, nullptr);
  GraphList* patterns = nullptr;
  std::FILE* pf = std::fopen((kData + "/xor_loop.vorlp").c_str(), "rb");
  patterns = read_graphs(pf);
  std::fclose(pf);
  ParcoursNode* tree = new ParcoursNode();
  ASSERT_TRUE(tree->add_pattern(patterns->graphs[0], patterns->graphs[0]->root, patterns->graphs[0]->node_counter,
                                true));
  TreeResult tr = tree->match_graph(g, patterns->graphs[0]->node_counter, true, true, false);
  FileResult fr = tree_file_result("bin/frob.vorlcfg", *g, tr, KeptMatches::kAll);
  add_function_context(&fr, [&](uint64_t index, FunctionPlace* place) {
    place->name = "frob";
    place->has_offset = true;
    place->offset = g->nodes[index]->info->address - 0x1129;
    return true;
  });
  ASSERT_EQ(fr.matches.size(), 1u);
  GraphvizResult svg = match_picture(*g, fr.matches[0], 7);
  ASSERT_TRUE(svg.ok) << svg.error;
  EXPECT_NE(svg.output.find("id=\"m7_b0\""), std::string::npos);
  EXPECT_NE(svg.output.find("xor_loop in frob"), std::string::npos);
  EXPECT_EQ(svg.output.find("0x1124"), std::string::npos) << "the padding before the start is left out";

  ReportTarget t = report_target(fr, "vorlcfg", "", 0.5, {svg.output});
  EXPECT_EQ(t.path, "bin/frob.vorlcfg");
  EXPECT_EQ(t.instructions, 11u);
  EXPECT_EQ(t.counts.at("xor_loop"), 1u);
  ASSERT_EQ(t.matches.size(), 1u);
  EXPECT_EQ(t.matches[0].function, "frob");
  ASSERT_EQ(t.matches[0].bound.size(), 2u);
  EXPECT_EQ(t.matches[0].bound[0].name, "branch");
  EXPECT_EQ(t.matches[0].bound[0].address, 0x113eu);
  EXPECT_EQ(t.matches[0].bound[1].inst, "xor byte ptr [rax], 0x2a");
  EXPECT_EQ(t.matches[0].svg, svg.output);
  tree->free();
  free_graph_list(patterns);
  free_graph(g);
}

// Workers finishing targets out of order still draw the first pictures in
// report order: a late claim of an earlier match displaces a later one.
TEST(PictureQuota, TheEarliestMatchesAlwaysGetTheirPicture) {
  PictureQuota q(2);
  EXPECT_TRUE(q.claim("p", 5, 0));
  EXPECT_TRUE(q.claim("p", 7, 1));
  EXPECT_FALSE(q.claim("p", 9, 0)) << "two later-ordered claims are held";
  EXPECT_TRUE(q.claim("p", 1, 3)) << "earlier than the latest one held";
  EXPECT_FALSE(q.claim("p", 6, 0)) << "(1,3) and (5,0) are held now";
  EXPECT_TRUE(q.claim("other", 9, 9));
  PictureQuota none(0);
  EXPECT_FALSE(none.claim("p", 0, 0));
}

// --- the browser ---------------------------------------------------------

struct Png {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel
};

uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}

// 8-bit RGB or RGBA, not interlaced: what Chromium writes.
bool decode_png(const std::string& file, Png* png) {
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  std::string idat;
  int channels = 0;
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t len = be32(file, at);
    std::string type = file.substr(at + 4, 4);
    if (at + 12 + len > file.size()) return false;
    if (type == "IHDR") {
      png->width = be32(file, at + 8);
      png->height = be32(file, at + 12);
      int depth = uint8_t(file[at + 16]), color = uint8_t(file[at + 17]), interlace = uint8_t(file[at + 20]);
      if (depth != 8 || interlace != 0 || (color != 2 && color != 6)) return false;
      channels = color == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      idat += file.substr(at + 8, len);
    }
    at += 12 + len;
  }
  if (channels == 0) return false;
  size_t stride = size_t(png->width) * channels;
  std::vector<uint8_t> raw((stride + 1) * png->height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      size != raw.size())
    return false;
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  png->rgb.clear();
  for (uint32_t y = 0; y < png->height; ++y) {
    const uint8_t* line = &raw[y * (stride + 1)];
    int filter = line[0];
    for (size_t x = 0; x < stride; ++x) {
      int a = x >= size_t(channels) ? cur[x - channels] : 0, b = prev[x],
          c = x >= size_t(channels) ? prev[x - channels] : 0;
      int v = line[1 + x];
      switch (filter) {
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      cur[x] = uint8_t(v);
    }
    for (size_t x = 0; x < png->width; ++x) {
      for (int k = 0; k < 3; ++k) png->rgb.push_back(cur[x * channels + k]);
    }
    prev = cur;
  }
  return true;
}

std::vector<std::string> chromium_args(const std::string& profile) {
  std::vector<std::string> a = {"timeout", "120", "chromium", "--headless", "--disable-gpu", "--disable-quic",
                                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                "--disable-sync", "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0"};
  if (geteuid() == 0) a.push_back("--no-sandbox");
  return a;
}

// Lines of the browser's log that carry a page's console message.
std::string console_lines(const std::string& log) {
  std::string out;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(":CONSOLE") != std::string::npos || line.find("Uncaught") != std::string::npos) out += line + "\n";
  }
  return out;
}

TEST(HtmlReport, OpensInHeadlessChromium) {
  if (!in_path("chromium"))
    GTEST_SKIP() << "chromium is not installed (Debian package chromium); browser check skipped";
  std::string artifacts = VORL_RENDER_ARTIFACTS;
  std::filesystem::create_directories(artifacts);
  std::string report = artifacts + "/report.html";
  std::string shot = artifacts + "/report.png";
  std::remove(shot.c_str());
  ReportOptions o;
  write_report(sample_report(1), o, report);

  TempDir profile;
  // The detector must see a console error when there is one.
  std::string broken = profile.path + "/broken.html";
  write_file(broken, "<!DOCTYPE html><html><body><script>no_such_function();</script></body></html>");
  std::vector<std::string> a = chromium_args(profile.path + "/p0");
  a.push_back("--dump-dom");
  a.push_back("file://" + broken);
  RunResult bad = run_program(a);
  ASSERT_EQ(bad.status, 0) << bad.err;
  EXPECT_NE(console_lines(bad.err), "") << "the console check does not see errors:\n" << bad.err;

  a = chromium_args(profile.path + "/p1");
  a.push_back("--dump-dom");
  a.push_back("file://" + report);
  RunResult dom = run_program(a);
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_EQ(console_lines(dom.err), "");
  std::string body = section(dom.out, "<table class=\"sortable\" id=\"summary-table\">", "</table>");
  EXPECT_EQ(count_of(section(body, "<tbody>", "</tbody>"), "<tr>"), 3u);
  EXPECT_EQ(count_of(dom.out, "<svg"), 1u);

  // Sorting: a copy of the page clicks the instructions column twice
  // (ascending, then descending) and writes the row order into the page.
  std::string sorted = profile.path + "/sorted.html";
  std::string page = read_file(report);
  page.insert(page.rfind("</body>"),
              "<script>var t=document.getElementById('summary-table');var h=t.tHead.rows[0].cells[2];"
              "var order=function(){var o=[];for(var i=0;i<t.tBodies[0].rows.length;i++)"
              "o.push(t.tBodies[0].rows[i].cells[2].getAttribute('data-v'));return o.join(',');};"
              "h.click();var up=order();h.click();var down=order();"
              "document.body.setAttribute('data-sorted',up+'/'+down);</script>");
  write_file(sorted, page);
  a = chromium_args(profile.path + "/p3");
  a.push_back("--dump-dom");
  a.push_back("file://" + sorted);
  RunResult sort = run_program(a);
  ASSERT_EQ(sort.status, 0) << sort.err;
  EXPECT_EQ(console_lines(sort.err), "");
  EXPECT_NE(sort.out.find("data-sorted=\"0,11,3862/3862,11,0\""), std::string::npos)
      << sort.out.substr(0, sort.out.find("<header>"));

  a = chromium_args(profile.path + "/p2");
  a.insert(a.end(), {"--hide-scrollbars", "--window-size=1280,1800", "--screenshot=" + shot, "file://" + report});
  RunResult s = run_program(a);
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(console_lines(s.err), "");
  Png png;
  ASSERT_TRUE(decode_png(read_file(shot), &png)) << shot;
  EXPECT_EQ(png.width, 1280u);
  EXPECT_EQ(png.height, 1800u);
  // The highlighted rows of the picture, in the fill colour of matched
  // instructions (255, 210, 122), and a page that is not one colour.
  size_t fill = 0;
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < png.rgb.size(); i += 3) {
    uint8_t r = png.rgb[i], g = png.rgb[i + 1], b = png.rgb[i + 2];
    if (std::abs(r - 255) <= 2 && std::abs(g - 210) <= 2 && std::abs(b - 122) <= 2) ++fill;
    if (colours.size() < 1000) colours.insert((uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
  }
  EXPECT_GT(fill, 2000u) << "highlighted rows not visible in " << shot;
  EXPECT_GT(colours.size(), 20u) << shot << " looks blank";
  std::printf("screenshot %s: %ux%u, %zu highlighted pixels\n", shot.c_str(), png.width, png.height, fill);
}

}  // namespace
