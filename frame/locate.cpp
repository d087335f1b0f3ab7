#include "frame/locate.h"

#include <string>

#include "dos/console.h"
#include "dos/file.h"
#include "dos/host.h"
#include "frame/error_text.h"
#include "frame/run.h"

// DOS kept these to its 66-character path limit; a Linux path may be longer, so they take up to 255.
CountedString ProgramDir(CountedString::kMaxCapacity);
CountedString SystemDir(CountedString::kMaxCapacity);
bool PromptMark = false;

bool EndsInSeparator(const CountedString& path) {
  if (path.empty()) return false;
  const uint8_t last = path[path.length() - 1];
  return last == '\\' || last == '/';
}

void AddSeparator(CountedString& path) {
  if (!path.empty() && !EndsInSeparator(path)) path.Append('/');
}

namespace {
void AddSeparatorAlways(CountedString& path) {
  if (!EndsInSeparator(path)) path.Append('/');
}
}  // namespace

void LocateProgramFiles(const char* programName, const char* environmentPrefix) {
  Host& host = CurrentHost();
  const std::string prefix = environmentPrefix ? environmentPrefix : "";
  const std::string name = programName ? programName : "";
  std::string value;
  PromptMark = false;
  ProgramDir.Clear();
  SystemDir.Clear();
  for (const std::string& entry : host.Environment()) {
    const std::string e = entry.substr(0, 255);
    if (!prefix.empty() && e.compare(0, prefix.size(), prefix) == 0) value = e.substr(prefix.size());
    if (e.compare(0, 7, "PROMPT=") == 0 && e.size() >= 9 && e[7] == '$' && (e[8] == 'a' || e[8] == 'm'))
      PromptMark = true;
  }
  // The program's own path: the directory in front of the program name.
  // The name counts where it is the path's last component: a directory that merely contains the
  // program's name (/opt/nodecomp/bin/nodecomp) must not be taken for the program's directory.
  const std::string path = host.ProgramPath().substr(0, 255);
  size_t at = std::string::npos;
  if (!name.empty() && path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
    const char before = path[path.size() - name.size() - 1];
    if (before == '/' || before == '\\') at = path.size() - name.size();
  }
  if (at != std::string::npos && at > 0) {
    ProgramDir = path.substr(0, at);
  } else {
    ProgramDir = host.CurrentDirectory();
  }
  AddSeparatorAlways(ProgramDir);
  if (!FileExists(ProgramDir + name) && !value.empty()) {
    ProgramDir = value;
    AddSeparatorAlways(ProgramDir);
  }
  if (!FileExists(ProgramDir + name)) {
    // Written before the start-up sets the colours: the error colour is still the screen's light grey.
    ConWrite("\r\n");
    FatalError("Can not find the necessary program files: " + ProgramDir.str() + name, 2);
  }
  if (!value.empty()) {
    SystemDir = value;
    AddSeparatorAlways(SystemDir);
  } else {
    SystemDir = ProgramDir;
  }
}
