// One line per page or brochure while a stage works through a long list with pauses
// between requests (two seconds each by default, so minutes in all). Only a person
// watching needs them: they go to standard error when it is a terminal, and scripts,
// pipes and logs keep getting the summary alone.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace tobrink::quillmere {

// `err` when it is a terminal, else null (no progress lines).
std::FILE* progress_stream(std::FILE* err);

// "[quillmere] <stage> <done>/<total>: <name>" on `to`, flushed; nothing when `to` is null.
void print_progress(std::FILE* to, std::string_view stage, std::size_t done, std::size_t total, std::string_view name);

}  // namespace tobrink::quillmere
