// The Trayshift run (see trayshift_run.h).
#include "trayshift/trayshift_run.h"

#include <unistd.h>

#include "trayshift/folder_file.h"
#include "trayshift/folder_record.h"

namespace {

const char* const kOldName = "FOLDER.OLD";
const char* const kNewName = "FOLDER.SYS";
const char* const kWorkName = "FOLDER.$$$";  // the new file until it is complete
const char* const kBuildDate = "Nov 01 1989";

}  // namespace

int RunTrayshift(std::FILE* out) {
    std::fprintf(out, "\rTrayshift (%s); Converts 1.99 folders to 1.99b\n", kBuildDate);
    std::fprintf(out, "Copyright (C) 2026 the Marrowgate for Linux developers\n\n");

    // A new file is written under a name of its own and takes FOLDER.SYS's
    // place only when it is complete, so a failure (or a stop) never leaves a
    // FOLDER.SYS cut short; what a stopped run left under that name goes.
    unlink(FindFolderName(kWorkName).c_str());
    FolderFile oldFile;
    const OpenResult opened = OpenOldFolder(FindFolderName(kOldName), oldFile);
    if (opened == OpenResult::NotAFile) {
        std::fprintf(out, "%s is a pipe or a device, not a file. Nothing was converted.\n", kOldName);
        return kTrayshiftCannotOpen;
    }
    if (opened != OpenResult::Opened) {
        std::fprintf(out, "Couldn't open %s. Please rename %s to %s\n", kOldName, kNewName, kOldName);
        std::fprintf(out, "and run this program again.\n");
        return kTrayshiftCannotOpen;
    }

    const std::string newName = FindFolderName(kNewName);
    FolderFile target;  // the lock on the FOLDER.SYS being replaced
    FolderFile newFile;
    if (!LockFolderTarget(newName, target) || !CreateNewFolder(kWorkName, newFile)) {
        oldFile.Close();
        std::fprintf(out, "Couldn't create a new %s. Please correct and run this\n", kNewName);
        std::fprintf(out, "program again.\n");
        return kTrayshiftCannotCreate;
    }

    unsigned long count = 0;
    ConvertResult result = ConvertFolders(oldFile, newFile, count);
    oldFile.Close();
    // An error reported on making the file durable, closing or renaming it
    // means the new file is not in place.
    if (result == ConvertResult::Done && !CommitNewFolder(newFile, kWorkName, newName))
        result = ConvertResult::WriteError;

    if (result != ConvertResult::Done) {
        newFile.Close();
        unlink(kWorkName);
        if (result == ConvertResult::WriteError) {
            std::fprintf(out, "Write error in %s.\n", kNewName);
            return kTrayshiftWriteError;
        }
        std::fprintf(out, "Read error in %s.\n", kOldName);
        return kTrayshiftReadError;
    }

    std::fprintf(out, "%lu folder(s) were converted. All passwords have been removed.\n", count);
    std::fprintf(out, "You can safely remove %s from your disk.\n\n", kOldName);
    return kTrayshiftConverted;
}
