// The fee schedule on standard output, for scripts and mail: the same
// amounts as the volume screen, as a table, CSV or JSON.
#pragma once

#include <cstdint>
#include <cstdio>

enum class FeeFormat : uint8_t { Text, Csv, Json };

// What --fees TYPE [MB] [--format ...] [CODE] asks for.
struct FeeQuoteRequest {
    int ModemType = 0;                  // 1 to 8
    int MbPerMonth = -1;                // -1: every volume from 0 to the type's largest
    FeeFormat Format = FeeFormat::Text;
    const char* Code = nullptr;         // compared with the insider code; the Profit only when equal
};

// Writes the schedule to out; whoever gave out checks that it went out.
void PrintFeeQuote(const FeeQuoteRequest& request, std::FILE* out);
