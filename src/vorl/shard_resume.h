// Splitting a target list into shards, and resuming an interrupted NDJSON
// output, so that scans can be spread over job engines and restarted.
#ifndef VORL_VORL_SHARD_RESUME_H
#define VORL_VORL_SHARD_RESUME_H

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "vorl/scan_record.h"
#include "vorl/targets.h"

// 64-bit FNV-1a of the path's bytes: the same on every machine.
uint64_t path_hash(const std::string& path);

// Keeps the targets of shard `k` of `n` (1-based): those whose path hash
// modulo n is k - 1. The n shards of any list partition it.
void keep_shard(std::vector<Target>* targets, uint64_t k, uint64_t n);

// Reads the NDJSON file at `path` (a missing file holds nothing) and keeps
// only its complete target records: a last line without its line feed (the
// record a killed run was writing) and the summary records of earlier runs
// are dropped (the file is rewritten through a temporary file when there are
// any), so that the summary the resumed run appends covers the whole file.
// Returns the paths of the records in `done` and their totals in `prior`.
// False with a reason when the file cannot be read or rewritten.
bool load_resume_file(const std::string& path, std::unordered_set<std::string>* done, ScanSummary* prior,
                      std::string* error);

#endif
