#pragma once
// The fixed table of Windows locales (code, language, country, code page,
// abbreviation) that language settings offer, and the start-up of the two
// language managers.
#include "core/GlobalDefines.h"

#include <QObject>
#include <QString>
#include <QStringList>

class TCountriesManager : private TAllocCounted
{
public:
    TCountriesManager();

    // 141 lines "code;language;country;code page;abbreviation", the code as
    // four lower-case hex digits ("0407;German;Germany;1252;DEU").
    const QStringList& CountryList() const { return FCountryList; }

    // A display name is "language (country)". Codes compare exactly, names
    // ignoring case.
    bool CodeAndNameOfIndex(int Index, QString& aCode, QString& aName) const;
    QString CodeOfIndex(int Index) const;
    QString CodeOfName(const QString& aName) const;
    // The display name when Complete, else the language alone; empty for an
    // unknown code.
    QString NameOfCode(const QString& aCode, bool Complete) const;
    QString NameOfIndex(int Index, bool OnlyName) const;
    int IndexOfCountyCode(const QString& aCode) const;
    QString CodeOfGerman() const { return QStringLiteral("0407"); }
    // Every display name, separated by ";".
    QString Names() const;
    // "display name|code" for every line, separated by ";".
    QString NamesAndCodesToString() const;
    QString ItemsToString() const { return NamesAndCodesToString(); }
    // Adds every display name to Items and selects the line of the code in the
    // combo box (its "ItemIndex", or Qt's "currentIndex"); nothing unless both
    // are given.
    void FillCombobox(QObject* aCombobox, QStringList* Items, const QString& ActiveCountryCode) const;

private:
    QStringList Fields(int Index) const;
    static QString DisplayName(const QStringList& Fields);

    QStringList FCountryList;
};

extern TCountriesManager* CountriesManager;

namespace LanguageUtils {

// Both programs make the language manager and the countries manager at start
// and free them (countries first) at the end.
void CreateLanguageManagers();
void FreeLanguageManagers();

} // namespace LanguageUtils
