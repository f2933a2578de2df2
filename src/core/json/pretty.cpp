/*
 * Lays out a Value as indented text by recursing through its arrays and objects, all levels
 * appending to one string.
 */
#include "core/json/pretty.hpp"

#include "core/json/text.hpp"

namespace tobrink::json {

namespace {

void indent(std::string& out, int level) { out.append(std::size_t(level) * 2, ' '); }

// The caller has already written the indent or key before v, so level serves only the closing
// bracket and, plus one, the children.
void write(std::string& out, const Value& v, int level) {
  if (v.is_array()) {
    const auto& items = v.as_array();
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
      indent(out, level + 1);
      write(out, items[i], level + 1);
      out += i + 1 < items.size() ? ",\n" : "\n";
    }
    indent(out, level);
    out += "]";
  } else if (v.is_object()) {
    const auto& members = v.as_object();
    if (members.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
      indent(out, level + 1);
      // Wrapped as a string Value, the key gets the same quotes and escapes as any string.
      append_dump(out, Value(members[i].first));
      out += ": ";
      write(out, members[i].second, level + 1);
      out += i + 1 < members.size() ? ",\n" : "\n";
    }
    indent(out, level);
    out += "}";
  } else {
    append_dump(out, v);
  }
}

}  // namespace

std::string dump_pretty(const Value& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

}  // namespace tobrink::json
