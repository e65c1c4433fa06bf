#include "controls/value_lists/value_lists.h"

namespace value_lists {

std::vector<int32_t> SplitIntList(const std::string& text, const std::string& delimiter) {
  std::vector<int32_t> items;
  std::size_t p = 0;
  for (;;) {
    // An empty delimiter would be "found" at every position without moving on.
    const std::size_t e = delimiter.empty() ? std::string::npos : text.find(delimiter, p);
    if (e == std::string::npos) {
      items.push_back(TextToInt(text.substr(p)));
      return items;
    }
    items.push_back(TextToInt(text.substr(p, e - p)));
    p = e + delimiter.size();
  }
}

}  // namespace value_lists
