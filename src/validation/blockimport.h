// Blocks taken from files instead of peers: every "-loadblock" file, then "bootstrap.dat" of the
// data directory (renamed "bootstrap.dat.old" afterwards). The import thread scans each file for
// the network's message start, reads the length-prefixed block behind it and hands it to block
// processing under cs_main, taken once per block. fImporting is set while the thread runs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Largest block length the scanner takes, the block-size limit.
static constexpr uint32_t MAX_IMPORT_BLOCK_LENGTH = 20000000;
// Bytes read per step of the scan.
static constexpr size_t IMPORT_SCAN_WINDOW = 65536;

// Takes ownership of the open file and closes it; true when at least one block was accepted.
bool LoadExternalBlockFile(FILE* fileIn);

// The import thread's body.
void ImportBlockFiles(std::vector<std::string> vImportFiles);
