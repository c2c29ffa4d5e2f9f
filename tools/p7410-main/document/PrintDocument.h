// The main job's print of a document: the demo document (a page-description
// script of the print host) printed on the installed queue, as an
// application prints it, with the job going into a file; the job is read
// back and checked with the PCL XL reader, and one line says what was printed.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace p7410main {

// The shipped demo document: demo/p7410-demo.kzp of the data folder
// ($QV_DATA_DIR, else the source tree's, else the copy next to the build).
std::filesystem::path FindDemoDocument(const std::filesystem::path& programDir);

// Prints `script` on `queue` into `jobFile` (a host path; empty: the
// machine's C:\p7410-demo.prn) and checks the job;
// 0 when it is a well-formed PJL and PCL XL job, 1 when it is not. Throws
// std::runtime_error when the document cannot be read or printed.
int PrintDocumentToFile(const std::u16string& queue, const std::filesystem::path& script,
                        const std::filesystem::path& jobFile, std::ostream& out);

}  // namespace p7410main
