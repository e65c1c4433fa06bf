#include <string>

#include "test_control.h"

namespace platform::test {
namespace {
std::string& Root() {
  static auto* root = new std::string();
  return *root;
}
}  // namespace

void SetRootFolder(const std::string& folder) { Root() = folder; }
const std::string& RootFolder() { return Root(); }

std::string MapPath(const char* windows_path) {
  std::string in = windows_path ? windows_path : "";
  for (char& c : in)
    if (c == '\\') c = '/';
  if (Root().empty()) return in;
  // "C:/x" -> "<root>/C/x"; a relative or rooted path lands under the root as it is.
  std::string rest = in;
  if (rest.size() >= 2 && rest[1] == ':') rest = std::string(1, rest[0]) + rest.substr(2);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return Root() + "/" + rest;
}
}  // namespace platform::test
