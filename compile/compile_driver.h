// The compile driver: the work of a NODECOMP run. It decides whether compilation is needed, has the
// control file processed, asks the operator when only the control file changed, reads up to three
// sources in turn (the numbered nodelist, the private nodelist "mgnet.pvt" and the point list
// "mgpoint.pvt"), writes one node key record and one user key record per stored entry to the temporary
// key files, and has the node and user indexes built from them.
//
// Progress shows the zone, region and net being read on one screen row (columns 1, 17 and 35). On a
// screen narrower than that row needs, the display is clipped at the right edge: nothing is written
// outside the row, and the last column is left alone so that no write wraps or scrolls the screen.
#pragma once

#include "compile/compile_state.h"

// The whole compilation. F10 or Ctrl-C between nodelist lines stops it with "The nodelist indexes have
// not been updated." and the old indexes untouched.
void CompileNodelists();

// Runs one pass over the source at sourcePath with state.pass set (1, 2 or 3) and the key files open.
// Returns false when the compilation stopped (F10, Ctrl-C, or a temporary key file that missed records:
// the key files are then discarded and the message shown).
// Ends the run when the source cannot be opened ("Can't open ", exit code 1) or a Boss entry holds an
// invalid address ("Invalid boss address: ", exit code 2).
// Messages name the source as shownPath (a list read under its staged name is named as the list).
bool RunPass(CompileState& state, const CountedString& sourcePath, const CountedString& shownPath);
inline bool RunPass(CompileState& state, const CountedString& sourcePath) {
  return RunPass(state, sourcePath, sourcePath);
}
