#pragma once
// The number and date format settings every text conversion of the system uses.
// They are one fixed German settings object, never the process locale: stored
// texts and texts exchanged with partners must not change with the machine's
// language. Tests may put other settings in place for a while.
#include <QChar>
#include <QString>
#include <array>

struct TFormatSettings
{
    QString CurrencyString;
    // Position of the currency symbol, as numbered by the classic format codes
    // (3: "1 €"; 8: "-1 €").
    int CurrencyFormat = 0;
    int NegCurrFormat = 0;
    int CurrencyDecimals = 2;
    QChar ThousandSeparator;
    QChar DecimalSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QChar ListSeparator;
    // Patterns of the date-time pattern language (see DateFormat::FormatDateTime).
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    // Sunday first, as the pattern language counts weekdays.
    std::array<QString, 7> ShortDayNames;
    std::array<QString, 7> LongDayNames;
    // Two-digit years read as dates fall into the window of this many years
    // before the current year up to (100 - this) years after it.
    int TwoDigitYearCenturyWindow = 50;
};

namespace FormatSettings {

// The fixed German settings: decimal ",", thousands ".", dates "dd.mm.yyyy",
// times "hh:nn:ss", German month and day names.
const TFormatSettings& German();

// The settings in force: German() unless a test replaced them.
const TFormatSettings& Current();

// For tests: replace the settings in force, and go back to German().
void SetCurrent(const TFormatSettings& settings);
void ResetCurrent();

} // namespace FormatSettings

// For tests: other settings in force for the lifetime of the object.
class TScopedFormatSettings
{
public:
    explicit TScopedFormatSettings(const TFormatSettings& settings);
    ~TScopedFormatSettings();
    TScopedFormatSettings(const TScopedFormatSettings&) = delete;
    TScopedFormatSettings& operator=(const TScopedFormatSettings&) = delete;

private:
    TFormatSettings FPrevious;
};
