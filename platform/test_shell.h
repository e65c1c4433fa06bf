// Test control of the shell and folder stand-ins (Linux only): every ShellExecuteA and
// CreateDirectoryA call is recorded here, from any thread. Never used by module code.
#pragma once
#include <string>
#include <vector>

namespace platform::test {

struct ShellRequest {
  bool has_window = false;  // a window handle was passed
  std::string operation;    // "" for a null text, likewise below
  std::string file;
  std::string parameters;
  std::string directory;
  bool has_parameters = false;
  bool has_directory = false;
  int show = 0;
};
std::vector<ShellRequest> ShellRequests();
void ResetShellRequests();

struct FolderRequest {
  std::string path;                // the text passed
  bool has_attributes = false;     // security attributes were passed
  bool created = false;            // the call's result
};
std::vector<FolderRequest> FolderRequests();
void ResetFolderRequests();

}  // namespace platform::test
