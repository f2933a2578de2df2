// Build-time generator of the 2026 GS pay table text.
//
//   gs_table_gen <base_schedule.tsv> <locality_areas.tsv> <out.json> <out.cpp>
//
// Every locality cell is the base salary times (1 + rate / 100), taken to the nearest
// whole dollar with an exact half going up, then capped. The rate has exactly two
// decimals, so the work is done in hundredths of a percent with integers only:
//   cell = min(cap, floor((base * (10000 + rate_bp) + 5000) / 10000)).
// The output is one line of compact JSON (no white space between tokens), written both
// as a file and as a C++ source that embeds it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kCapDollars = 197200;
constexpr int kGrades = 15;
constexpr int kSteps = 10;

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "gs_table_gen: " << what << "\n";
  std::exit(1);
}

std::vector<std::vector<std::string>> read_tsv(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::uint64_t parse_whole(const std::string& text) {
  if (text.empty() || text.size() > 9) fail("bad number '" + text + "'");
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') fail("bad number '" + text + "'");
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// "46.34" -> 4634 hundredths of a percent; exactly two decimals are required.
std::uint64_t parse_rate_hundredths(const std::string& text) {
  auto dot = text.find('.');
  if (dot == std::string::npos || text.size() - dot - 1 != 2) fail("rate needs two decimals: '" + text + "'");
  return parse_whole(text.substr(0, dot)) * 100 + parse_whole(text.substr(dot + 1));
}

std::uint64_t locality_cell(std::uint64_t base, std::uint64_t rate_hundredths) {
  std::uint64_t scaled = base * (10000 + rate_hundredths);  // dollars * 10^-4
  std::uint64_t rounded = (scaled + 5000) / 10000;
  return rounded < kCapDollars ? rounded : kCapDollars;
}

void append_string(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

struct Area {
  std::string code;
  std::uint64_t rate;
  std::string label;
};

void append_schedule(std::string& out, const std::vector<std::string>& grades,
                     const std::vector<std::vector<std::uint64_t>>& cells) {
  out += '{';
  for (std::size_t g = 0; g < grades.size(); ++g) {
    if (g) out += ',';
    append_string(out, grades[g]);
    out += ":[";
    for (std::size_t s = 0; s < cells[g].size(); ++s) {
      if (s) out += ',';
      out += std::to_string(cells[g][s]);
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) fail("usage: gs_table_gen <base.tsv> <areas.tsv> <out.json> <out.cpp>");

  std::vector<std::string> grades;
  std::vector<std::vector<std::uint64_t>> base;
  for (const auto& row : read_tsv(argv[1])) {
    if (row.size() != 1 + kSteps) fail("base row " + (row.empty() ? "" : row[0]) + " needs 10 steps");
    grades.push_back(row[0]);
    std::vector<std::uint64_t> steps;
    for (int s = 1; s <= kSteps; ++s) steps.push_back(parse_whole(row[s]));
    base.push_back(std::move(steps));
  }
  if (grades.size() != kGrades) fail("base schedule needs 15 grades");

  std::vector<Area> areas;
  for (const auto& row : read_tsv(argv[2])) {
    if (row.size() != 3) fail("area row needs code, rate and label");
    areas.push_back({row[0], parse_rate_hundredths(row[1]), row[2]});
  }

  std::string json = "{\"locality_areas\":{";
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (i) json += ',';
    append_string(json, areas[i].code);
    json += ":{\"code\":";
    append_string(json, areas[i].code);
    json += ",\"label\":";
    append_string(json, areas[i].label);
    json += '}';
  }
  json += "},\"table\":{\"GS\":";
  append_schedule(json, grades, base);
  for (const auto& area : areas) {
    std::vector<std::vector<std::uint64_t>> cells = base;
    for (auto& row : cells)
      for (auto& cell : row) cell = locality_cell(cell, area.rate);
    json += ',';
    append_string(json, area.code);
    json += ':';
    append_schedule(json, grades, cells);
  }
  json += "}}";

  {
    std::ofstream out(argv[3], std::ios::binary);
    out << json;
    if (!out) fail(std::string("cannot write ") + argv[3]);
  }
  {
    std::ofstream out(argv[4], std::ios::binary);
    out << "// Generated by tools/gs_table/gs_table_gen from tools/gs_table/*.tsv; do not edit.\n"
           "#include <string_view>\n\n"
           "namespace tobrink::services::calculations::federal_pay {\n\n"
           "extern const std::string_view kGs2026TableText;\n"
           "static constexpr char kText[] = R\"gs2026(" << json << ")gs2026\";\n"
           "const std::string_view kGs2026TableText(kText, sizeof kText - 1);\n\n"
           "}  // namespace tobrink::services::calculations::federal_pay\n";
    if (!out) fail(std::string("cannot write ") + argv[4]);
  }
  return 0;
}
