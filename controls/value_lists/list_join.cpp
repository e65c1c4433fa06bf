#include "controls/value_lists/value_lists.h"

namespace value_lists {
namespace {

template <class T, class Format>
std::string JoinList(const std::vector<T>& list, const std::string& delimiter, Format format) {
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text += delimiter;
    text += format(list[i]);
  }
  return text;
}

}  // namespace

std::string JoinFloatList(const std::vector<float>& list, const std::string& delimiter) {
  return JoinList(list, delimiter, FloatToText);
}

std::string JoinIntList(const std::vector<int32_t>& list, const std::string& delimiter) {
  return JoinList(list, delimiter, IntToText);
}

}  // namespace value_lists
