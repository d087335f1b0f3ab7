// Incorporating lists into the private nodelist MGNET.PVT and the point list MGPOINT.PVT: every PVTLIST
// line of the control file brings one file into MGNET.PVT, every POINTLIST line one into MGPOINT.PVT. The
// first file named for a target in a run replaces its contents, the following ones are appended. A
// POINTLIST line may name the boss its points are listed under; a "boss," line then goes in front of
// that file's contents.
//
// Names are looked up as the mail system's other names are (any case, either separator, drive letters as
// the host layer maps them); a name with wildcards stands for the newest matching file; a relative name
// lies in the mail system's directory. Every outcome is reported on screen. A copy that fails part way
// (a read or write error, a full disk) ends the run (exit code 1); nothing else does.
//
// The lists are written under their staged names (keyed/compiled_set.h): the passes read them there, and
// the commit of the compiled set puts them in place with the indexes that hold positions into them.
#pragma once

#include "control/control_settings.h"
#include "keyed/compiled_files.h"
#include "text/counted_string.h"

// The newest file matching the name (wildcards allowed): the name's directory part as written followed by
// the file's name as the directory search reports it, or the empty text when none matches. Of a name
// whose extension begins with an upper-case letter other than P every match counts, otherwise only the
// files whose extension does not begin with such a letter (or that have none).
CountedString FindNewestList(const CountedString& name);

// A PVTLIST line (upper-cased): file name and optional zone of the private nodelist from position 8.
void PvtListLine(const CountedString& line, ControlSettings& settings);
// A POINTLIST line (upper-cased): file name and optional boss address from position 10.
void PointListLine(const CountedString& line, ControlSettings& settings);

// Copies the source onto the target list (its staged name): sequence 1 replaces the list, 2 and more
// append to it. The header
// text, when not empty, is written in front of the copy. Trailing end-of-file marks (0x1A) of every
// 20,000-byte block are dropped, except a block's first byte.
void IncorporateList(const CountedString& source, const CompiledFile& target, int sequence,
                     const CountedString& header);

// The display form of a file name: lower case, each word capitalised ("D:\Lists\Nodes.Pvt").
CountedString ListDisplayName(const CountedString& name);
