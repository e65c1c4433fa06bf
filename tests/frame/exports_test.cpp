// Every module library in the build exports exactly its two functions: the deliverables
// share class names, so nothing else may leak into the dynamic symbol table.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "plughost/plughost.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const std::size_t space = s.find_last_of(' ');
    names.insert(space == std::string::npos ? s : s.substr(space + 1));
  }
  pclose(pipe);
  return names;
}

TEST(ExportsTest, EveryModuleExportsOnlyItsTwoFunctions) {
  const auto modules = plughost::ListModules();
  ASSERT_FALSE(modules.empty());
  for (const std::string& name : modules) {
    const auto symbols = DefinedDynamicSymbols(plughost::ModuleDir() + "/" + name + ".so");
    EXPECT_EQ(symbols, (std::set<std::string>{"getModuleProperties", "makeModule"})) << name;
  }
}

TEST(ExportsTest, EveryModuleLoadsAndAnswers) {
  for (const std::string& name : plughost::ListModules()) {
    std::string error;
    auto lib = plughost::Library::Load(name, &error);
    ASSERT_TRUE(lib) << error;
    const plughost::Identity id = plughost::ReadIdentity(*lib);
    EXPECT_EQ(id.result, 1) << name;
    EXPECT_EQ(id.kit_version, 2230) << name;
    EXPECT_EQ(id.name, name);
  }
}

}  // namespace
