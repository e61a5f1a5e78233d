/*
 * Holds the vocabulary of the lab order as plain char arrays, so that code which builds the
 * document can share one spelling per word. Nothing runs here, and inline constexpr gives each
 * name a single object in the whole program, however many source files include the header. Each
 * value ends in a zero byte and can be passed as a const char*. Two of them have to be compared by
 * content, because == on arrays compares addresses.
 */
#pragma once
// The words of the XML lab order that the service hands to the information
// system: element names, the value attribute and the fixed values. They are
// part of the file format, so they are spelled exactly as the information
// system expects them, in the Windows code page (umlauts as single bytes).

namespace QuorvaConst {

// The attribute that carries every value.
inline constexpr char V[] = "V";
// The values of CreateMode.
inline constexpr char Automatic[] = "automatic";
// The value goes out as it is written here: respelling the text changes the document, while
// renaming the constant changes only the code.
inline constexpr char Manuel[] = "manuel";

// Elements and the fixed texts of MessageMode, ApplicationName and CommandText.
inline constexpr char Quorvex[] = "Quorvex";
// The names repeat their texts letter for letter. Where they contain an umlaut or a sharp s, only
// the identifier shows it as a letter; the text carries it as an escaped byte.
inline constexpr char MessageID[] = "MessageID";
inline constexpr char MessageMode[] = "MessageMode";
inline constexpr char MessageDateTime[] = "MessageDateTime";
inline constexpr char ApplicationName[] = "ApplicationName";
inline constexpr char Command[] = "Command";
inline constexpr char Document[] = "Document";
inline constexpr char Laborauftrag[] = "Laborauftrag";
inline constexpr char CommandText[] = "CommandText";
inline constexpr char SenderID[] = "SenderID";
inline constexpr char PatientID[] = "PatientID";
inline constexpr char ReceiverID[] = "ReceiverID";
inline constexpr char CreateMode[] = "CreateMode";
inline constexpr char Header[] = "Header";
inline constexpr char DocumentID[] = "DocumentID";
inline constexpr char Originator[] = "Originator";
inline constexpr char Givenname[] = "Givenname";
inline constexpr char Provider[] = "Provider";
inline constexpr char BSNR[] = "BSNR";
inline constexpr char Name[] = "Name";
inline constexpr char Address[] = "Address";
inline constexpr char Receiver[] = "Receiver";
inline constexpr char Patient[] = "Patient";
inline constexpr char PVSID[] = "PVSID";
inline constexpr char Familyname[] = "Familyname";
inline constexpr char Prefix[] = "Prefix";
inline constexpr char Sex[] = "Sex";
inline constexpr char Birthday[] = "Birthday";
inline constexpr char PolicyNumber[] = "PolicyNumber";
inline constexpr char Street[] = "Street";
inline constexpr char ZipCode[] = "ZipCode";
inline constexpr char City[] = "City";
inline constexpr char Phone[] = "Phone";
inline constexpr char Email[] = "Email";
inline constexpr char FormularTyp[] = "FormularTyp";
inline constexpr char AuftragsNummer[] = "AuftragsNummer";
inline constexpr char Insurancename[] = "Insurancename";
inline constexpr char InsuranceID[] = "InsuranceID";
inline constexpr char InsuranceState[] = "InsuranceState";
inline constexpr char LANR[] = "LANR";
inline constexpr char AuftragsDatum[] = "AuftragsDatum";
inline constexpr char Kurativ[] = "Kurativ";
// The umlaut is written as the byte E4, its place in the Windows code page, so the encoding of
// this source file cannot alter the value. In UTF-8 the same letter would be the two bytes C3 A4.
// Such a text therefore needs a code page conversion before it becomes a QString; reading it as
// UTF-8 would lose the letter.
inline constexpr char Präventiv[] = "Pr\xE4"
                                    "ventiv";
inline constexpr char BeiBelegärtzlicherBehandlung[] = "BeiBeleg\xE4"
                                                       "rtzlicherBehandlung";
inline constexpr char UnfallUnfallfolgen[] = "UnfallUnfallfolgen";
inline constexpr char KnappschaftsKennziffer[] = "KnappschaftsKennziffer";
inline constexpr char SSW[] = "SSW";
// The literal is split after the escape because a hexadecimal escape takes in each hexadecimal
// digit that follows. A "t" would end it anyway, but the split keeps the pattern the same for
// words where the next letter is a digit from a to f.
inline constexpr char ZusätzlicheAngabenZurUntersuchung[] = "Zus\xE4"
                                                            "tzlicheAngabenZurUntersuchung";
inline constexpr char AbnahmeDatum[] = "AbnahmeDatum";
inline constexpr char AbnahmeZeit[] = "AbnahmeZeit";
inline constexpr char BefundEilt[] = "BefundEilt";

// The tests of the order form, in document order. Some differ from the names
// of the form's fields ("asl", "CH", "eiweißgesamt", "Gotasat",
// "NüchternPlasmaglukose32881"); the document keeps them as they are.
inline constexpr char GroßesBlutbild[] = "Gro\xDF"
                                         "esBlutbild";
// XML names are case-sensitive, so the capitals inside such compound words count as much as the
// letters.
inline constexpr char KleinesBlutbild[] = "KleinesBlutbild";
inline constexpr char HbA1c[] = "HbA1c";
inline constexpr char Retikulozyten[] = "Retikulozyten";
inline constexpr char Blutsenkung[] = "Blutsenkung";
inline constexpr char Harnstreifentest32880[] = "Harnstreifentest32880";
// Here the split is required: "c" is a hexadecimal digit, so "\xFCc" in one piece would be read as
// the single value FCC, which does not fit into a char.
inline constexpr char NüchternPlasmaglukose32881[] = "N\xFC"
                                                     "chternPlasmaglukose32881";
inline constexpr char Lipidprofil32882[] = "Lipidprofil32882";
inline constexpr char AlkalischePhosphatase[] = "AlkalischePhosphatase";
inline constexpr char Amylase[] = "Amylase";
// Written in small letters, unlike its neighbours; to an XML reader "ASL" would be a different
// element.
inline constexpr char asl[] = "asl";
inline constexpr char BilirubinDirekt[] = "BilirubinDirekt";
inline constexpr char BilirubinGesamt[] = "BilirubinGesamt";
inline constexpr char Calcium[] = "Calcium";
inline constexpr char Cholesterin[] = "Cholesterin";
inline constexpr char Chollinesterase[] = "Chollinesterase";
inline constexpr char CH[] = "CH";
inline constexpr char CRP[] = "CRP";
inline constexpr char Eisen[] = "Eisen";
// "E" counts as a hexadecimal digit as well, so joining the two pieces would turn DF into DFE.
// This name begins with a capital and eiweißgesamt with a small letter, and both stay that way.
inline constexpr char EiweißElektrophorese[] = "Eiwei\xDF"
                                               "Elektrophorese";
inline constexpr char eiweißgesamt[] = "eiwei\xDF"
                                       "gesamt";
inline constexpr char GammaGT[] = "GammaGT";
inline constexpr char Glukose[] = "Glukose";
inline constexpr char Gotasat[] = "Gotasat";
inline constexpr char GPTALAT[] = "GPTALAT";
inline constexpr char Harnsäure[] = "Harns\xE4"
                                    "ure";
inline constexpr char Harnstoff[] = "Harnstoff";
inline constexpr char HDLCholesterin[] = "HDLCholesterin";
inline constexpr char IgA[] = "IgA";
inline constexpr char IgG[] = "IgG";
inline constexpr char IgM[] = "IgM";
inline constexpr char Kalium[] = "Kalium";
inline constexpr char Kreatinin[] = "Kreatinin";
inline constexpr char KreatininClearance[] = "KreatininClearance";
inline constexpr char LDH[] = "LDH";
// LDH, HDLCholesterin and LDHCholesterin are three separate elements. Mixing them up still
// compiles and puts a test under the wrong name.
inline constexpr char LDHCholesterin[] = "LDHCholesterin";
inline constexpr char Lipase[] = "Lipase";
inline constexpr char Natrium[] = "Natrium";
inline constexpr char OPVorbereitung32125[] = "OPVorbereitung32125";
inline constexpr char PhosphatAnorganisch[] = "PhosphatAnorganisch";
inline constexpr char Transferrin[] = "Transferrin";
inline constexpr char Triglyceride[] = "Triglyceride";
inline constexpr char TSH[] = "TSH";
// The numbered names stand beside Glukose and GlukoseUrin as elements of their own. A search by
// prefix would take them for one another, so they have to be compared whole.
inline constexpr char Glukose1[] = "Glukose1";
inline constexpr char Glukose2[] = "Glukose2";
inline constexpr char Glukose3[] = "Glukose3";
inline constexpr char Glukose4[] = "Glukose4";
inline constexpr char Status[] = "Status";
inline constexpr char Mikroalbumin[] = "Mikroalbumin";
inline constexpr char GlukoseUrin[] = "GlukoseUrin";
inline constexpr char Sediment[] = "Sediment";
inline constexpr char Quick[] = "Quick";
inline constexpr char QuickUnterMarcumarTherapie[] = "QuickUnterMarcumarTherapie";
inline constexpr char Thrombinzeit[] = "Thrombinzeit";
inline constexpr char PTT[] = "PTT";
inline constexpr char Sonstiges[] = "Sonstiges";

} // namespace QuorvaConst
