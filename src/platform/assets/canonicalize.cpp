/*
 * Turns a page into a fixed text form by parsing it with gumbo and writing the tree back out. Both
 * public forms go through serialize, which repairs the UTF-8, parses the result, counts the
 * comments ahead of the doctype in that same repaired text, and has Serializer walk the tree into
 * one output string. Mode carries what differs between the forms: whether nonces are dropped,
 * which nonce style elements receive, and where inline script texts are collected.
 */
#include "platform/assets/canonicalize.hpp"

#include <gumbo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace tobrink::platform::assets {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The defaults give the canonical form. style_nonce and inline_scripts are borrowed, so what they
// refer to must outlive the serialize call.
struct Mode {
  bool strip_nonces = true;
  std::optional<std::string_view> style_nonce;  // build form only
  std::vector<std::string>* inline_scripts = nullptr;
};

bool ascii_lower_equals(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The namespace test keeps a style or script element inside an svg from being taken for the HTML
// one. Templates have a node type of their own but share the element member.
bool is_html(const GumboNode* node, GumboTag tag) {
  return node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
         node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && node->v.element.tag == tag;
}

// The element's local name as the tree holds it.
std::string local_name(const GumboElement& e) {
  std::string name;
  if (e.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(e.tag);
  } else {
    // An unknown tag has no normalized name, so it is cut from the source: a start tag My-Tag with
    // attributes shrinks to My-Tag and is lowered to my-tag. The piece points into the parsed
    // text, which must still be alive here.
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    name = to_lower_ascii(std::string_view(piece.data, piece.length));
  }
  // Some SVG names are mixed-case: foreignobject has to come out as foreignObject. A null result
  // means the name needs no adjusting.
  if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
    GumboStringPiece piece{name.data(), name.size()};
    if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) name = adjusted;
  }
  return name;
}

// For these, element() stops after the start tag and writes no children, so an element of another
// namespace that merely shares the name must not match.
bool is_void(const GumboElement& e) {
  if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (e.tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// Text under these parents is written unescaped. A parser does not decode entities inside a
// script, so escaping a less-than sign there would change the code and its digest.
bool keeps_raw_text(const GumboNode* parent) {
  if (!parent || (parent->type != GUMBO_NODE_ELEMENT && parent->type != GUMBO_NODE_TEMPLATE)) return false;
  const GumboElement& e = parent->v.element;
  if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (e.tag) {
    case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_NOSCRIPT:
      return true;
    default:
      return false;
  }
}

void escape(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') out += "&amp;";
    else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      // U+00A0 is the byte pair C2 A0; both bytes are consumed here, hence the extra step of i.
      out += "&nbsp;";
      ++i;
    } else if (attribute && c == '"') out += "&quot;";
    else if (!attribute && c == '<') out += "&lt;";
    else if (!attribute && c == '>') out += "&gt;";
    else out += c;
  }
}

// The parser stores a namespaced attribute under its local name, so the prefix is put back: href
// in the XLink namespace becomes xlink:href. The plain xmlns attribute has none to restore.
std::string_view attribute_prefix(const GumboAttribute& a) {
  switch (a.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XML: return "xml:";
    case GUMBO_ATTR_NAMESPACE_XLINK: return "xlink:";
    case GUMBO_ATTR_NAMESPACE_XMLNS: return std::string_view(a.name) == "xmlns" ? "" : "xmlns:";
    default: return "";
  }
}

void write_attribute(std::string& out, std::string_view prefix, std::string_view name, std::string_view value) {
  out += ' ';
  out += prefix;
  out += name;
  out += "=\"";
  escape(out, value, true);
  out += '"';
}

class Serializer {
 public:
  Serializer(Mode mode, std::string& out) : mode_(mode), out_(out) {}

  // Puts the doctype back among the children. With a count of 1 and the children comment, comment,
  // html, the first comment is written, then the doctype, then the rest. A child that is not a
  // comment forces the doctype out at once, whatever the count.
  void document(const GumboNode* doc, std::size_t comments_before_doctype) {
    const GumboDocument& d = doc->v.document;
    bool doctype_written = !d.has_doctype;
    std::size_t comments_seen = 0;
    for (unsigned i = 0; i < d.children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(d.children.data[i]);
      if (!doctype_written && (child->type != GUMBO_NODE_COMMENT || comments_seen == comments_before_doctype)) {
        write_doctype(d);
        doctype_written = true;
      }
      if (child->type == GUMBO_NODE_COMMENT) ++comments_seen;
      node(child);
    }
    if (!doctype_written) write_doctype(d);
  }

 private:
  // Writes the name alone; public and system identifiers do not reach the output.
  void write_doctype(const GumboDocument& d) {
    out_ += "<!DOCTYPE ";
    out_ += d.name ? d.name : "";
    out_ += '>';
  }

  void node(const GumboNode* n) {
    switch (n->type) {
      case GUMBO_NODE_DOCUMENT:
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        element(n);
        break;
      case GUMBO_NODE_COMMENT:
        out_ += "<!--";
        out_ += n->v.text.text;
        out_ += "-->";
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        if (keeps_raw_text(n->parent)) out_ += n->v.text.text;
        else escape(out_, n->v.text.text, false);
        break;
    }
  }

  void element(const GumboNode* n) {
    const GumboElement& e = n->v.element;
    const std::string name = local_name(e);
    const bool style = is_html(n, GUMBO_TAG_STYLE);
    // A template keeps its start and end tags, but its children are skipped, so scripts inside it
    // reach neither the output nor inline_scripts.
    const bool template_element = is_html(n, GUMBO_TAG_TEMPLATE) || n->type == GUMBO_NODE_TEMPLATE;
    out_ += '<';
    out_ += name;
    bool has_src = false;
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      const std::string_view attr_name(a->name);
      // The canonical form drops the nonce of every element. The build form drops it only on style
      // elements, which get the new one after their other attributes; a script's nonce passes
      // through unchanged.
      if (attr_name == "nonce" && (mode_.strip_nonces || (style && mode_.style_nonce))) continue;
      // The presence of src decides, not its value: a script with an empty src is not collected as
      // inline.
      if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE && attr_name == "src") has_src = true;
      write_attribute(out_, attribute_prefix(*a), attr_name, a->value);
    }
    if (style && mode_.style_nonce) write_attribute(out_, "", "nonce", *mode_.style_nonce);
    out_ += '>';
    if (is_void(e)) return;
    if (!template_element) {
      const std::size_t content_start = out_.size();
      for (unsigned i = 0; i < e.children.length; ++i) node(static_cast<const GumboNode*>(e.children.data[i]));
      // Copies everything written since content_start, so it has to run before the end tag is
      // appended. Taking the text from the output makes it match the html byte for byte.
      if (mode_.inline_scripts && is_html(n, GUMBO_TAG_SCRIPT) && !has_src && out_.size() > content_start)
        mode_.inline_scripts->emplace_back(out_, content_start);
    }
    out_ += "</";
    out_ += name;
    out_ += '>';
  }

  Mode mode_;
  std::string& out_;
};

// How many comments stand before the doctype in the source: the parser keeps the
// doctype apart from the document's children, so its place is read from the text.
std::size_t comments_before_doctype(std::string_view text) {
  // A comment followed by a doctype gives 1. An unclosed comment ends the scan in front of itself,
  // where no doctype is found, and gives 0.
  std::size_t pos = 0, comments = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  for (;;) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\f'))
      ++pos;
    if (text.substr(pos, 4) != "<!--") break;
    const std::size_t end = text.find("-->", pos + 4);
    if (end == std::string_view::npos) break;
    ++comments;
    pos = end + 3;
  }
  return ascii_lower_equals(text.substr(pos, 9), "<!doctype") ? comments : 0;
}

std::string serialize(std::string_view page, Mode mode) {
  const std::string text = sanitize_utf8(page);
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
  // Declared after text and so destroyed before it: the tree holds pointers into text, which
  // local_name follows while the page is written.
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> guard(
      output, [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  std::string out;
  out.reserve(text.size() + 64);
  Serializer(mode, out).document(output->document, comments_before_doctype(text));
  return out;
}

}  // namespace

// Copies well-formed sequences unchanged. For E2 82 41, E2 asks for two continuation bytes, 82
// fits and 41 does not, so E2 82 becomes one U+FFFD and 41 is read again as the letter A.
std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int need = 0;
    // Bounds of the first continuation byte. The narrower ones below shut out overlong forms
    // (after E0 and F0), surrogates (after ED) and values above U+10FFFF (after F4). ED A0 80 thus
    // gives three replacements, as A0 is refused after ED and neither A0 nor 80 can start a
    // sequence.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // 80 to C1 and F5 to FF cannot start a sequence, so each is replaced on its own.
      out += kReplacement;
      ++i;
      continue;
    }
    // The first continuation byte has its own bounds; the others are 80..BF.
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < n) {
      const unsigned char c = p[j];
      const unsigned char l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
      if (c < l || c > h) break;
      ++j;
      ++got;
    }
    if (got == need) out.append(bytes.substr(i, j - i));
    else out += kReplacement;  // the maximal subpart; the byte that broke it is read again
    i = j;
  }
  return out;
}

std::string canonicalize_page(std::string_view page) { return serialize(page, Mode{}); }

BuildPage rewrite_page_for_build(std::string_view page, std::string_view style_nonce) {
  BuildPage result;
  Mode mode;
  mode.strip_nonces = false;
  mode.style_nonce = style_nonce;
  // Serializer copies Mode but appends through this pointer, so the scripts land directly in
  // result.
  mode.inline_scripts = &result.inline_scripts;
  result.html = serialize(page, mode);
  return result;
}

}  // namespace tobrink::platform::assets
