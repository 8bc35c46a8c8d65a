// --check, --list and --extract: the installer image's carried files looked at without building
// the main form, so that nothing is unpacked into the temporary folder and nothing installed.
//
// Each reads the main form's description, the resource TFORM1, which the start-up has registered
// after checking the image's trailer and checksums, and finds its files with FindCarriedFiles
// (CarriedFiles.h): the very files, layouts and messages that building the form would give. Each
// writes its report to standard output and a failure to standard error, as one line after
// programName, and returns the program's exit code.
#pragma once

#include <string>

// Unpacks every carried file to nowhere, counting its bytes, then lists them and says that the
// image is sound: 0. A description that cannot be read or a file that cannot be unpacked gives
// its message and ExitCodeBadImage.
int CheckImage(const std::string& programName);

// The carried files, one a line after a heading: the component, the name that --extract gives the
// file (the component's name and its Extension), the layout (plain or compressed), the size of
// the stored value and of the unpacked file. Failures as for CheckImage.
int ListImage(const std::string& programName);

// Unpacks every carried file into folder (made when missing, this one level) under the name that
// ListImage shows, installing nothing. Nothing that stands in folder is ever replaced: a file
// that holds exactly the bytes to be written is kept as it is, and anything else under one of the
// names (another file, a folder, a link to something else, a pipe) ends the extraction with its
// message before any file is written. Each file is written beside its name and takes the name
// once complete, and only while the name is still free (TReplacingFileStream::CommitNew), so an
// interrupted extraction leaves no partial file. Says what it wrote, one line a file: 0.
// ExitCodeBadImage for an image whose files cannot be unpacked, or whose names would be unusable
// (no plain file name, see IsPlainFileName in FileServices.h: an Extension with a folder
// separator, on Windows a device name or a name that the system would change; two files of one
// name, told apart without case); ExitCodeInstallFailed when the folder or a file cannot be made.
int ExtractImage(const std::string& folder, const std::string& programName);
