/*
 * Capitalises only the last component, found by the last '\' or '/'; the directory part is copied
 * unchanged into a result with the input's capacity.
 */
#include "text/display_path.h"

#include "text/text_util.h"

CountedString DisplayPath(const CountedString& path) {
  int nameStart = 0;
  for (int i = 0; i < path.length(); ++i)
    if (path[i] == '\\' || path[i] == '/') nameStart = i + 1;
  if (nameStart == 0) return CapitaliseWords(path);
  CountedString shown(path.capacity());
  shown = path.str().substr(0, static_cast<size_t>(nameStart));
  shown += CapitaliseWords(CountedString(path.str().substr(static_cast<size_t>(nameStart)))).view();
  return shown;
}
