/*
 * Parses XML text into a tree of xml_element by recursive descent and answers lookups on that
 * tree. The parsing methods share one cursor, at_: each starts there and leaves it just past what
 * it accepted. The first violation throws a fault that unwinds the whole parse, and parse_xml
 * turns it into a message with the cursor's offset. The lookups are recursive walks that return
 * pointers into the tree, so they are good only while the tree lives.
 */
#include "support/xml_tree.hpp"

#include <cctype>
#include <stdexcept>

namespace test_support {

namespace {

// A type of its own, so that parse_xml catches only syntax faults and lets other exceptions, such
// as std::bad_alloc, through.
struct fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class reader {
 public:
  explicit reader(const std::string& text) : text_(text) {}

  std::unique_ptr<xml_element> document() {
    skip_space();
    if (starts("<?xml")) {
      // The declaration is skipped unread. Comments are accepted only inside the root: one before
      // it fails in name() at the '!'.
      const std::size_t end = text_.find("?>", at_);
      if (end == std::string::npos) fail("unterminated declaration");
      at_ = end + 2;
    }
    skip_space();
    auto root = element();
    skip_space();
    if (at_ != text_.size()) fail("content after the root element");
    return root;
  }

  std::size_t offset() const { return at_; }

 private:
  [[noreturn]] void fail(const std::string& why) { throw fault(why); }
  // at_ never exceeds the size, so compare cannot throw; a remainder shorter than s simply
  // compares unequal.
  bool starts(const char* s) const { return text_.compare(at_, std::char_traits<char>::length(s), s) == 0; }
  void skip_space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  static bool name_char(char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == ':' || ch == '.';
  }
  std::string name() {
    const std::size_t start = at_;
    while (at_ < text_.size() && name_char(text_[at_])) ++at_;
    if (at_ == start || std::isdigit(static_cast<unsigned char>(text_[start]))) fail("name expected");
    return text_.substr(start, at_ - start);
  }
  void expect(char ch) {
    if (at_ >= text_.size() || text_[at_] != ch) fail(std::string("'") + ch + "' expected");
    ++at_;
  }
  // Text up to stop, entities replaced; '<' is a fault inside attributes.
  std::string characters(char stop) {
    std::string out;
    // stop is tested before '<', so element text, read with '<' as stop, never meets the fault
    // below. Stop is left unread, and running out of input is left to the caller to report.
    while (at_ < text_.size() && text_[at_] != stop) {
      const char ch = text_[at_];
      if (ch == '<') fail("'<' in a value");
      if (ch != '&') {
        out += ch;
        ++at_;
        continue;
      }
      const std::size_t end = text_.find(';', at_);
      if (end == std::string::npos) fail("unterminated reference");
      // With "&lt;" at offset 5, end is 8, the entity is the two characters from 6, and at_ moves
      // on to 9. A numeric reference is not decoded: "&#233;" becomes a single '?'.
      const std::string entity = text_.substr(at_ + 1, end - at_ - 1);
      if (entity == "lt") out += '<';
      else if (entity == "gt") out += '>';
      else if (entity == "amp") out += '&';
      else if (entity == "quot") out += '"';
      else if (entity == "apos") out += '\'';
      else if (entity.size() > 1 && entity[0] == '#') out += '?';
      else fail("unknown entity &" + entity + ";");
      at_ = end + 1;
    }
    return out;
  }
  std::unique_ptr<xml_element> element() {
    expect('<');
    auto e = std::make_unique<xml_element>();
    e->name = name();
    for (;;) {
      // Remembered to tell whether any space was skipped: <a/> needs none, but in <a b="1"c="2">
      // the c is refused.
      const std::size_t before = at_;
      skip_space();
      if (starts("/>")) {
        at_ += 2;
        return e;
      }
      if (starts(">")) {
        ++at_;
        break;
      }
      if (at_ == before) fail("space expected before an attribute");
      const std::string attribute = name();
      skip_space();
      expect('=');
      skip_space();
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) fail("quoted value expected");
      const char quote = text_[at_++];
      const std::string value = characters(quote);
      expect(quote);
      // emplace keeps the first value and reports false for a repeated name.
      if (!e->attributes.emplace(attribute, value).second) fail("attribute " + attribute + " given twice");
    }
    for (;;) {
      if (at_ >= text_.size()) fail("unterminated element " + e->name);
      // "</" and "<!--" must be tried before the bare "<", which would match them too.
      if (starts("</")) {
        at_ += 2;
        if (name() != e->name) fail("end tag does not match " + e->name);
        skip_space();
        expect('>');
        return e;
      }
      if (starts("<!--")) {
        const std::size_t end = text_.find("-->", at_);
        if (end == std::string::npos) fail("unterminated comment");
        at_ = end + 3;
      } else if (starts("<")) {
        e->children.push_back(element());
      } else {
        // Takes at least one character, so the loop advances. Pieces around children are joined:
        // a<b/>c gives "ac".
        e->text += characters('<');
      }
    }
  }

  // A reference, so the text must outlive the reader.
  const std::string& text_;
  std::size_t at_ = 0;
};

void collect(const xml_element& e, const std::string& name, std::vector<const xml_element*>& out) {
  for (const auto& child : e.children) {
    if (child->name == name) out.push_back(child.get());
    collect(*child, name, out);
  }
}

const xml_element* find_id(const xml_element& e, const std::string& id) {
  for (const auto& child : e.children) {
    const auto it = child->attributes.find("id");
    if (it != child->attributes.end() && it->second == id) return child.get();
    if (const xml_element* found = find_id(*child, id)) return found;
  }
  return nullptr;
}

}  // namespace

std::vector<const xml_element*> xml_element::all(const std::string& wanted) const {
  std::vector<const xml_element*> out;
  collect(*this, wanted, out);
  return out;
}

const xml_element* xml_element::by_id(const std::string& id) const { return find_id(*this, id); }

double xml_element::number(const std::string& attribute) const { return std::stod(attributes.at(attribute)); }

std::unique_ptr<xml_element> parse_xml(const std::string& text, std::string& error) {
  // Declared outside the try so that the handler can still ask for the offset.
  reader r(text);
  try {
    error.clear();
    return r.document();
  } catch (const fault& f) {
    error = std::string(f.what()) + " at offset " + std::to_string(r.offset());
    return nullptr;
  }
}

}  // namespace test_support
