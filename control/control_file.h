// The control file MGNODE.CTL: the system operator's description of local dialling and of what to
// compile. ProcessControlFile reads it once at the start of every compilation and leaves behind
//  - the dial table: PHONE.MGA (DialEntry records) and its index PHONE.MGX (prefixes of up to 20
//    characters, no duplicates; "DOM" and "INTL" hold the domestic and international entries), made anew;
//  - in the settings: the zone list, the private nodelist's zone, the point list's boss, the PHONE
//    overrides, SWEPULSE and MODEM, and the compile flags that incorporating a list sets;
//  - MGNET.PVT and MGPOINT.PVT rebuilt from the lists that PVTLIST and POINTLIST lines name;
//  - Pcp.MGa compiled from Pcp.Dat, when that exists.
//
// Keywords, tried in this order on each upper-cased line (a line "begins with" a keyword at its first
// character; arguments are the words right after the keyword):
//   DIAL [dom [intl]] + block up to END   dial texts: "DOM", "INTL", then "prefix text" lines
//   COST [dom [intl]] + block up to END   costs: "prefix cost speed" lines
//   USE ZONE (anywhere in the line)       zone numbers: every run of digits is one zone
//   PVTLIST name [zone]                   a list for MGNET.PVT
//   POINTLIST name [boss]                 a list for MGPOINT.PVT
//   PHONE address number                  the number to dial for one node
//   SWEPULSE (anywhere in the line)       recorded in the node index stamp
//   MODEM + block up to END               its line number is recorded in the stamp; the block is skipped
// Block lines keep their case; a block without END runs to the end of the file. Lines that match no
// keyword are ignored, with a warning (a misspelt keyword would otherwise lose its settings unseen), as
// are PHONE lines without a valid address or without a number.
#pragma once

#include <string>

#include "control/control_settings.h"

// The control file as warnings name it: its path on the host.
std::string ControlFileName();

// Reads MGNODE.CTL of the nodelist directory into the settings (filled from scratch) and writes the files
// above. Ends the run with "Can't find the nodelist control file: MGNODE.CTL" and exit code 2, before
// anything is written, when the file cannot be read; with "Can't create files." and exit code 1 when
// the dial table cannot be created (the path goes to standard error and the log).
// REQUIRES: the keyed engine is initialised and DatabaseOpen is set (the dial table is searched).
void ProcessControlFile(ControlSettings& settings);
