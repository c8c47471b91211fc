/*
 * Gives the commands one common signature, so a caller can hold them as interchangeable functions.
 * Input and output arrive as streams instead of being taken from the process's globals, which lets
 * a command run over string streams as well as a terminal. The commands can also reach one another
 * through these declarations: identifyCommand hands its arguments on to identifyAllCommand when
 * --all is among them.
 */
#pragma once
// The commands of kaldra-cli. Each takes the words after its name and returns
// the process's exit code: 0 success, 1 failure, 2 bad usage.

#include <iosfwd>
#include <string>
#include <vector>

namespace kaldra::cli {

using Arguments = std::vector<std::string>;

// Holds references only: passing a Streams by value copies no stream, and the streams must outlive
// the command that was given them.
struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

int setPasswordCommand(const Arguments& args, Streams io);
int modelCommand(const Arguments& args, Streams io);
int decodeCommand(const Arguments& args, Streams io);
int plotCommand(const Arguments& args, Streams io);
int identifyCommand(const Arguments& args, Streams io);
int readCommand(const Arguments& args, Streams io);
int writeCommand(const Arguments& args, Streams io);
int writeBatchCommand(const Arguments& args, Streams io);
int identifyAllCommand(const Arguments& args, Streams io);
int measureCommand(const Arguments& args, Streams io);
int captureCommand(const Arguments& args, Streams io);
int runCommand(const Arguments& args, Streams io);
int restoreCommand(const Arguments& args, Streams io);
int historyCommand(const Arguments& args, Streams io);
int recordCommand(const Arguments& args, Streams io);
int verifyRecordsCommand(const Arguments& args, Streams io);
int recordsHeadCommand(const Arguments& args, Streams io);
int recordsInitCommand(const Arguments& args, Streams io);
int recordsTrustCommand(const Arguments& args, Streams io);
int stationKeyCommand(const Arguments& args, Streams io);
int pathsCommand(const Arguments& args, Streams io);
int certificateCommand(const Arguments& args, Streams io);
int verifyCertificateCommand(const Arguments& args, Streams io);
int dueCommand(const Arguments& args, Streams io);
int loginsCommand(const Arguments& args, Streams io);

}  // namespace kaldra::cli
