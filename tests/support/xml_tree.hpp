// Test support: a strict reader of the XML the program writes (an optional
// <?xml ...?> declaration, elements with double- or single-quoted
// attributes, text with the five named entities and numeric references, no
// DTD), so that a test can parse a written file back and look at what it holds.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct xml_element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<xml_element>> children;
  std::string text;  // the element's own text, entities replaced

  // Every element below this one (depth first, in document order) named name.
  std::vector<const xml_element*> all(const std::string& name) const;
  // The one element below with attribute id equal to id, or nullptr.
  const xml_element* by_id(const std::string& id) const;
  double number(const std::string& attribute) const;  // std::stod of it; throws when missing
};

// The root element of text; error receives the reason and the offset of the
// first fault, and the result is nullptr then.
std::unique_ptr<xml_element> parse_xml(const std::string& text, std::string& error);

}  // namespace test_support
