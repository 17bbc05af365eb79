/*
 * Prints the nine-month fee schedule of one modem type as text, CSV or JSON, for a single volume
 * or for every volume from 0 to the type's maximum. PrintFeeQuote stores the stream and the profit
 * decision in file-level variables, then for each volume refills the one shared schedule and hands
 * it to the printer of the chosen format. The printers read that shared state, so it must be set
 * before they run, and two quotes cannot run at the same time.
 */
#include "calculator/FeeQuote.h"

#include <cstring>

#include "calculator/FeeCalculator.h"
#include "calculator/FeeSchedule.h"
#include "calculator/ModemType.h"

namespace {

FeeScheduleRow Schedule[FeeMonths];
std::FILE* Out;
bool WithProfit;

// An amount as the volume screen writes it: the text of WriteFixed.
void PutAmount(SixByteReal value) {
    // FormatFixed needs room for 32 bytes and adds no terminating zero, so the returned length
    // decides how much is written.
    uint8_t text[32];
    const int length = FormatFixed(value, 2, text);
    std::fwrite(text, 1, static_cast<std::size_t>(length), Out);
}

// The modem labels are plain ASCII, the same bytes in CP437 and UTF-8.
void PutText(TextView text) { std::fwrite(text.Chars, 1, text.Length, Out); }

// ---- text: a heading, then "month fee [profit]" per line --------------------

void PrintTextSchedule(const ModemType& type, int number, int mb) {
    std::fprintf(Out, "Modem type %d (", number);
    PutText(type.SpeedLabel);
    std::fputs(", ", Out);
    PutText(type.ModemLabel);
    std::fprintf(Out, "), %d MB per month\n", mb);
    std::fputs(WithProfit ? "Month    Fee  Profit\n" : "Month    Fee\n", Out);
    for (int month = 0; month < FeeMonths; ++month) {
        // Five columns and two spaces put a five-character amount such as 87.50 flush right under
        // "Fee"; three more spaces do the same under "Profit".
        std::fprintf(Out, "%5d  ", month + 1);
        PutAmount(Schedule[month].Fee);
        if (WithProfit) {
            std::fputs("   ", Out);
            PutAmount(Schedule[month].Profit);
        }
        std::fputc('\n', Out);
    }
}

// ---- csv: one row per volume ------------------------------------------------

void PrintCsvHeader() {
    std::fputs("mb", Out);
    for (int month = 1; month <= FeeMonths; ++month) std::fprintf(Out, ",month%d", month);
    if (WithProfit)
        for (int month = 1; month <= FeeMonths; ++month) std::fprintf(Out, ",profit%d", month);
    std::fputc('\n', Out);
}

// All nine fees come before the nine profits, the column order of PrintCsvHeader.
void PrintCsvRow(int mb) {
    std::fprintf(Out, "%d", mb);
    for (const FeeScheduleRow& row : Schedule) {
        std::fputc(',', Out);
        PutAmount(row.Fee);
    }
    if (WithProfit) {
        for (const FeeScheduleRow& row : Schedule) {
            std::fputc(',', Out);
            PutAmount(row.Profit);
        }
    }
    std::fputc('\n', Out);
}

// ---- json: amounts as strings, so that 87.50 stays 87.50 --------------------

void PrintJsonFees() {
    std::fputs("\"fees\": [", Out);
    for (int month = 0; month < FeeMonths; ++month) {
        std::fprintf(Out, "%s{\"month\": %d, \"fee\": \"", month > 0 ? ", " : "", month + 1);
        PutAmount(Schedule[month].Fee);
        if (WithProfit) {
            // The opening quote of this literal closes the fee string; the last amount is closed
            // after the if.
            std::fputs("\", \"profit\": \"", Out);
            PutAmount(Schedule[month].Profit);
        }
        std::fputs("\"}", Out);
    }
    std::fputc(']', Out);
}

}  // namespace

// The modem type must be 1 to 8, as it indexes the table directly.
void PrintFeeQuote(const FeeQuoteRequest& request, std::FILE* out) {
    Out = out;
    const ModemType& type = ModemTypes[request.ModemType - 1];
    const int number = request.ModemType;
    const std::size_t codeLength = request.Code != nullptr ? std::strlen(request.Code) : 0;
    // The length is checked before it is narrowed to 16 bits; a missing or longer code simply
    // leaves the profit out.
    WithProfit = request.Code != nullptr && codeLength <= 255 &&
                 IsInsiderCode({reinterpret_cast<const uint8_t*>(request.Code), static_cast<uint16_t>(codeLength)});
    const bool every = request.MbPerMonth < 0;
    const int first = every ? 0 : request.MbPerMonth;
    const int last = every ? type.MaxMbPerMonth : request.MbPerMonth;

    if (request.Format == FeeFormat::Csv) PrintCsvHeader();
    if (request.Format == FeeFormat::Json) {
        if (every) std::fprintf(Out, "{\"modem_type\": %d, \"max_mb_per_month\": %d, \"volumes\": [\n", number, last);
        else std::fprintf(Out, "{\"modem_type\": %d, \"mb_per_month\": %d, ", number, first);
    }
    for (int mb = first; mb <= last; ++mb) {
        // Type 1 at 50 MB: 20 x 50 / 12 x 0.23 is about 19.17, so month 1 shows a fee of 87.50 and
        // a profit of 58.33.
        ComputeFeeSchedule(type.TimeFactor, static_cast<int16_t>(mb), Schedule);
        switch (request.Format) {
            case FeeFormat::Text:
                if (mb > first) std::fputc('\n', Out);
                PrintTextSchedule(type, number, mb);
                break;
            case FeeFormat::Csv:
                PrintCsvRow(mb);
                break;
            case FeeFormat::Json:
                if (every) std::fprintf(Out, "  {\"mb_per_month\": %d, ", mb);
                PrintJsonFees();
                // No comma follows the last volume, since JSON forbids a trailing one.
                if (every) std::fputs(mb < last ? "},\n" : "}\n", Out);
                break;
        }
    }
    if (request.Format == FeeFormat::Json) std::fputs(every ? "]}\n" : "}\n", Out);
}
