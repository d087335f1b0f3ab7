// Unpacking packed nodelists and nodediffs: ZIP, LHA and the other formats the archive library reads,
// and, for formats it does not read, a command the sysop configures. Nothing is written where the
// archive lies: the library unpacks into memory; a command runs in a private temporary directory that
// is removed afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nlupdate {

// One unpacked file: its name inside the archive (empty for a command's standard output) and bytes.
struct Member {
  std::string name;
  std::string data;
};

struct UnpackResult {
  bool ok = false;
  std::string error;         // why the archive could not be unpacked, when !ok
  bool opened = false;       // the library took the file for an archive (or a compressed file)
  std::string failedMember;  // !ok: the member being read when it failed (empty: none)
  std::vector<Member> members;
};

// Largest total of unpacked bytes taken from one archive; more is refused as damaged.
constexpr size_t kMaxUnpackedBytes = 64u * 1024u * 1024u;

// The regular files of an archive held in memory (ZIP, LHA, 7-Zip, RAR, CAB, tar, each also compressed),
// through the archive library, or the one file a compressed file holds that is no archive (a bare .gz):
// that member takes the name the file's header stores, else `bareName`. Only the library's own decoders run, never an outside program. A
// truncated or damaged archive, a bad member checksum, a file that is neither, or more than maxBytes
// unpacked gives !ok with the reason.
UnpackResult UnpackWithLibrary(const std::string& archive, size_t maxBytes = kMaxUnpackedBytes,
                               const std::string& bareName = "");

// A configured unpack command: the program and its arguments, one of which may hold "%f" for the
// archive's path ("%%" is a percent sign). Words are separated by blanks; '...' or "..." keep blanks
// inside a word. Without "%f" the path is passed as the last argument.
struct UnpackCommand {
  std::vector<std::string> words;
};
// Parses the command text; false (with the reason) when it names no program or a quote is not closed.
bool ParseUnpackCommand(const std::string& text, UnpackCommand* command, std::string* error);
// The argument vector for one archive: the archive's path replaces "%f" inside its word; it never
// passes through a shell, so no character of the path can change what runs.
std::vector<std::string> UnpackArguments(const UnpackCommand& command, const std::string& archivePath);

// Runs the command (without a shell) in a new empty directory, standard input from /dev/null and
// standard output captured, and takes the regular files it left there (symbolic links are not
// followed); when it left none, its standard output is the one member. A command that cannot be started,
// ends with a code other than 0, ends by a signal or runs longer than timeoutSeconds (it is then killed)
// gives !ok.
UnpackResult UnpackWithCommand(const UnpackCommand& command, const std::string& archiveHostPath,
                               int timeoutSeconds = 300, size_t maxBytes = kMaxUnpackedBytes);

}  // namespace nlupdate
