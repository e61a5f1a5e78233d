#pragma once
// Checks of what operators type into input fields (identifier lengths, numbers,
// dates, quarters, postcode, e-mail, IP address, port, practice and insurance
// numbers, sex, phone, user name, password, folder, file), as plain functions on
// the text and as QValidators, and the marks of an invalid field: a red frame
// around it and a red dot at its top right corner, each with an optional hint.
//
// Unless a rule says otherwise, CanEmptyValue makes a text that is empty after
// trimming valid, lengths are those of the trimmed text, and the digit tests look
// at the untrimmed text, so blanks around a number field make it invalid.
#include <QDate>
#include <QString>
#include <QValidator>

#include <functional>

class QLineEdit;
class QWidget;

namespace ValidationUtils {

enum TGeschlecht {
    GeschlechtUnbekannt = 0,
    GeschlechtMaennlich = 1,
    GeschlechtWeiblich = 2,
    GeschlechtError = 3
};

constexpr int PlzLength = 5;
constexpr int DefaultMinEditChars = 3;

// 0 "u" / "unbekannt", 1 "m" / "männlich", 2 "w" / "weiblich", else "?" /
// "Definition unbekannt!".
QString GeschlechtToString(int Geschlecht, bool Short);
// Trimmed, ignoring case: "0", "U", "unbekannt"; "1", "M", "männlich"; "2", "W",
// "F", "weiblich"; anything else GeschlechtError.
TGeschlecht StringToGeschlecht(const QString& Text);

bool IsValidGUID(const QString& Text, bool CanEmptyValue);
bool IsValidBrelmoxID(const QString& Text, bool CanEmptyValue);
// At least MinEditChars (-1: DefaultMinEditChars) characters and none of
// BadChars, compared upper-cased.
bool IsValidNormalText(const QString& Text, bool CanEmptyValue, const QString& BadChars, int MinEditChars);
// A readable number; unless both bounds are 0, within them.
bool IsValidNumeric(const QString& Text, double MinValue, double MaxValue, bool CanEmptyValue);
bool IsValidCurrency(const QString& Text, double MinValue, double MaxValue, bool CanEmptyValue);
// A date in the short date format between the bounds (whole days, inclusive);
// Date is the date read, invalid when the text is not valid.
bool IsValidDate(const QString& Text, const QDate& MinDate, const QDate& MaxDate, QDate* Date,
                 bool CanEmptyValue);
// A quarter ("3/2024" or "2024/3") whose first day lies between the bounds;
// Date is that first day. An unreadable quarter is invalid.
bool IsValidQuarter(const QString& Text, const QDate& MinDate, const QDate& MaxDate, QDate* Date,
                    bool CanEmptyValue);
bool IsValidPlz(const QString& Text, bool CanEmptyValue);
// name@domain.tld; the name may hold letters, digits and . _ % + -, the domain
// labels letters, digits and inner hyphens.
bool IsValidEMail(const QString& Text, bool CanEmptyValue);
// An IPv4 address; Normalised is the address in plain decimal when valid.
bool IsValidIPAddress(const QString& Text, bool CanEmptyValue, QString* Normalised = nullptr);
// A picked date between the bounds (inclusive); pickers always hold a date.
bool IsValidDateInRange(const QDate& Date, const QDate& MinDate, const QDate& MaxDate);
bool IsValidObjectID(const QString& Text, bool CanEmptyValue);
// A port number from 1 to 65535 in digits; with CanEmptyValue also "" and "0".
bool IsValidPort(const QString& Text, bool CanEmptyValue);
// A port chosen in a spin box: any value but 0, or 0 with CanEmptyValue.
bool IsValidPortValue(int Value, bool CanEmptyValue);
bool IsValidBSNR(const QString& Text, bool CanEmptyValue);
bool IsValidIK(const QString& Text, bool CanEmptyValue);
bool IsValidVKNR(const QString& Text, bool CanEmptyValue);
bool IsValidLand(const QString& Text, bool CanEmptyValue);
bool IsValidGeschlecht(const QString& Text, bool CanEmptyValue);
bool IsValidTelefon(const QString& Text, bool CanEmptyValue);
// More than two characters and, with a user list ("name,index,name,index,..."),
// no other user of that name (ignoring case). A listed index that is no number
// counts as another user, so a damaged list never lets a name be taken twice.
bool IsValidUserName(const QString& Text, int UserIndex, const QString& UserList, bool CanEmptyValue);
bool IsValidPassword(const QString& Text, bool CanEmptyValue, int MinSize);
// Every part of the path a valid file name; with MustExist an existing folder.
bool IsValidFolder(const QString& Text, bool CanEmptyValue, bool MustExist);
bool IsValidFile(const QString& Text, bool CanEmptyValue, bool MustExist);

// The characters of the text that an 8-bit field (Windows-1252) cannot hold,
// each once, in the order they come; empty when the text can be stored.
QString NotStorableChars(const QString& Text);
// The hint of a field whose text holds such characters, naming them (an
// invisible one by its number, "U+200B"); without characters (a password's)
// it names none.
QString NotStorableHint(const QString& Chars);

using TRule = std::function<bool(const QString&)>;

// A validator over a rule: typing is never refused (a field may pass through
// invalid texts on its way to a valid one); a text that breaks the rule is
// Intermediate, so QLineEdit::hasAcceptableInput() tells the result.
class TRuleValidator : public QValidator
{
public:
    explicit TRuleValidator(TRule Rule, QObject* Parent = nullptr);
    State validate(QString& Input, int& Pos) const override;

private:
    TRule FRule;
};

// Marks the control as invalid (frame and dot, named by the control's name
// followed by "_ErrorBox" and "_ErrorBoxCircle", each with the hint); an earlier
// mark is replaced. A control without a name gets no marks. Returns false, the
// result of a failed check.
bool CreateErrorBox(QWidget* Control, const QString& ErrorHint);
// Removes the control's marks; returns true, the result of a passed check.
bool DeleteErrorBox(QWidget* Control);
// The control's frame (or dot) among the widgets of its window, or nullptr.
QWidget* FindErrorShape(QWidget* Control, bool Circle);
void DeleteAllErrorControls(QWidget* Form);
// Shows the tab page of the first marked control of the form and focuses it.
void FocusedFirstInvalideControl(QWidget* Form);

// Applies the rule to the edit's text and marks or unmarks it; the result of the
// rule.
bool Check(QLineEdit* Edit, const TRule& Rule);
// Checks the edit as an IPv4 address, marks it, and shows a valid address in
// plain decimal ("010.1.1.1" becomes "10.1.1.1") without firing its signals.
bool CheckIPAddress(QLineEdit* Edit, bool CanEmptyValue);
// Gives the edit a TRuleValidator and checks it now and after every change.
void AttachRule(QLineEdit* Edit, TRule Rule);

} // namespace ValidationUtils
