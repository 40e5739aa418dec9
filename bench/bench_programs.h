// What the benchmarks of whole programs share: the programs built beside
// the benchmark, words quoted for the shell, input files written whole.
#ifndef PCXFLT_BENCH_BENCH_PROGRAMS_H
#define PCXFLT_BENCH_BENCH_PROGRAMS_H

#include <stdint.h>

#include <string>
#include <vector>

// The path of `name` in the benchmark program's own folder.
std::string ProgramBeside(const char* name);
// A word quoted for /bin/sh.
std::string ShellQuote(const std::string& word);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

#endif
