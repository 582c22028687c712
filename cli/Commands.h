// The commands of tessaly-cli, one file each; each takes the whole command line (argv[1] the
// command's name) and returns the exit status.
#pragma once

#include "CommandLine.h"

namespace tessaly::cli {

int Wav2Img(int argc, char** argv, CliMessages& messages);
int Img2Wav(int argc, char** argv, CliMessages& messages);
int WavInfo(int argc, char** argv, CliMessages& messages);
int Warp(int argc, char** argv, CliMessages& messages);
int Grid(int argc, char** argv, CliMessages& messages);
int Edit(int argc, char** argv, CliMessages& messages);

} // namespace tessaly::cli
