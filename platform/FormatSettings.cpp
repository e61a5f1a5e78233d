/*
 * Keeps one settings object for the whole process, which starts as a copy of the German settings
 * and is read through a const reference. SetCurrent and ResetCurrent assign into that same object,
 * so a reference taken earlier from Current() stays valid and shows the new values.
 * TScopedFormatSettings saves a copy, puts its own settings in force and writes the copy back when
 * it ends, so overlapping scopes must end in reverse order. No lock guards the object, so it must
 * not be changed while another thread reads it.
 */
#include "platform/FormatSettings.h"

namespace FormatSettings {
namespace {

TFormatSettings MakeGerman()
{
    TFormatSettings s;
    s.CurrencyString = QStringLiteral("€");
    s.CurrencyFormat = 3;
    s.NegCurrFormat = 8;
    s.CurrencyDecimals = 2;
    s.ThousandSeparator = u'.';
    s.DecimalSeparator = u',';
    s.DateSeparator = u'.';
    s.TimeSeparator = u':';
    s.ListSeparator = u';';
    s.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    s.LongDateFormat = QStringLiteral("dddd, d. mmmm yyyy");
    // Minutes are "nn" here, because "mm" is the month in the date patterns.
    s.ShortTimeFormat = QStringLiteral("hh:nn");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    s.TimeAMString = QStringLiteral("AM");
    s.TimePMString = QStringLiteral("PM");
    s.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mrz"),
                         QStringLiteral("Apr"), QStringLiteral("Mai"), QStringLiteral("Jun"),
                         QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                         QStringLiteral("Okt"), QStringLiteral("Nov"), QStringLiteral("Dez")};
    s.LongMonthNames = {QStringLiteral("Januar"),  QStringLiteral("Februar"),  QStringLiteral("März"),
                        QStringLiteral("April"),   QStringLiteral("Mai"),      QStringLiteral("Juni"),
                        QStringLiteral("Juli"),    QStringLiteral("August"),   QStringLiteral("September"),
                        QStringLiteral("Oktober"), QStringLiteral("November"), QStringLiteral("Dezember")};
    s.ShortDayNames = {QStringLiteral("So"), QStringLiteral("Mo"), QStringLiteral("Di"), QStringLiteral("Mi"),
                       QStringLiteral("Do"), QStringLiteral("Fr"), QStringLiteral("Sa")};
    s.LongDayNames = {QStringLiteral("Sonntag"),  QStringLiteral("Montag"),     QStringLiteral("Dienstag"),
                      QStringLiteral("Mittwoch"), QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),
                      QStringLiteral("Samstag")};
    s.TwoDigitYearCenturyWindow = 50;
    return s;
}

TFormatSettings& CurrentSettings()
{
    // Built on first use, so a static initialiser elsewhere may already call Current().
    static TFormatSettings current = German();
    return current;
}

} // namespace

const TFormatSettings& German()
{
    static const TFormatSettings german = MakeGerman();
    return german;
}

const TFormatSettings& Current()
{
    return CurrentSettings();
}

void SetCurrent(const TFormatSettings& settings)
{
    CurrentSettings() = settings;
}

void ResetCurrent()
{
    CurrentSettings() = German();
}

} // namespace FormatSettings

// FPrevious has to be a copy: a reference would show the new settings after SetCurrent.
TScopedFormatSettings::TScopedFormatSettings(const TFormatSettings& settings)
    : FPrevious(FormatSettings::Current())
{
    FormatSettings::SetCurrent(settings);
}

TScopedFormatSettings::~TScopedFormatSettings()
{
    FormatSettings::SetCurrent(FPrevious);
}
